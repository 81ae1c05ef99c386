// The whole "Converting2C" command on the offscreen platform, from the click
// to the last log line, beside the generator alone: the log and gauge
// redraws must not dominate.
#include "codegen/CArrayGenerator.h"
#include "gui/FakeDialogs.h"
#include "support/Fixtures.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

constexpr int kSide = 1024;

// The process's peak resident memory so far, in MB. The command runs first in
// this program, so its growth is what one conversion needs at its peak.
double PeakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

void BM_ConvertCommand(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path =
        fixtures::WriteBmp(dir.filePath("noise.bmp"), fixtures::NoiseImage(kSide, kSide));
    FakeDialogs dialogs;
    TTextureForm textureForm;
    TMForm form(dialogs, textureForm);
    form.show();
    dialogs.openAnswers.push_back(path);
    form.findChild<QPushButton*>("BtnLoadImage")->click();
    auto* convert = form.findChild<QPushButton*>("BtnConvert");
    auto* log = form.findChild<QTextEdit*>("EditLog");

    const double peakBefore = PeakRssMb();
    for (auto _ : state) {
        convert->click();
        state.PauseTiming();
        if (!log->toPlainText().contains("Taken Time =")) // the last log line stands
            state.SkipWithError("conversion did not finish");
        log->clear(); // the log would fill up over many iterations
        state.ResumeTiming();
    }
    // Beyond the loaded picture, a conversion needs the text and nothing more.
    // Only the first run of this function sees the peak grow.
    static const double growth = PeakRssMb() - peakBefore;
    state.counters["peak_growth_MB"] = growth;
    state.counters["text_MB"] = double(form.Code().Size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ConvertCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GeneratorAlone(benchmark::State& state) {
    const QImage image = fixtures::NoiseImage(kSide, kSide);
    const quorvin::PixelRows rows{kSide, kSide, image.constBits(), image.bytesPerLine()};
    quorvin::CodeBuffer code;
    for (auto _ : state) {
        code.Allocate(quorvin::CodeCapacity(kSide, kSide, 5, quorvin::kCreditText));
        quorvin::GenerateCode(code, rows, "noise", quorvin::kCreditText);
        benchmark::DoNotOptimize(code.Data());
    }
    state.counters["pixels/s"] =
        benchmark::Counter(double(kSide) * kSide, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_GeneratorAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
