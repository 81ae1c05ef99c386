#pragma once

#include "ui/Dialogs.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <vector>

// Answers the windows' dialogs from queues and records every box shown.
// A dialog with no queued answer is cancelled (a box is closed with No).
class FakeDialogs : public Dialogs {
public:
    struct Box {
        QString kind; // "message", "ask" or "error"
        QString text;
        QString caption;
    };

    std::deque<std::optional<QString>> openAnswers; // nullopt: cancel
    std::deque<std::optional<QString>> saveAnswers; // nullopt: cancel
    std::deque<int> saveFilterAnswers;              // filter entry chosen, 1-based
    std::deque<bool> yesNoAnswers;

    std::vector<OpenDialogSettings> openRequests; // settings at each opening
    std::vector<SaveDialogSettings> saveRequests;
    std::vector<Box> boxes;

    bool ExecuteOpen(OpenDialogSettings& dialog) override {
        openRequests.push_back(dialog);
        if (openAnswers.empty())
            return false;
        const std::optional<QString> answer = openAnswers.front();
        openAnswers.pop_front();
        if (!answer)
            return false;
        dialog.fileName = *answer;
        return true;
    }

    bool ExecuteSave(SaveDialogSettings& dialog) override {
        saveRequests.push_back(dialog);
        if (saveAnswers.empty())
            return false;
        const std::optional<QString> answer = saveAnswers.front();
        saveAnswers.pop_front();
        if (!answer)
            return false;
        dialog.fileName = *answer;
        if (!saveFilterAnswers.empty()) {
            dialog.filterIndex = saveFilterAnswers.front();
            saveFilterAnswers.pop_front();
        }
        return true;
    }

    void Message(const QString& text, const QString& caption) override {
        boxes.push_back({QStringLiteral("message"), text, caption});
    }

    bool AskYesNo(const QString& text, const QString& caption) override {
        boxes.push_back({QStringLiteral("ask"), text, caption});
        if (yesNoAnswers.empty())
            return false;
        const bool yes = yesNoAnswers.front();
        yesNoAnswers.pop_front();
        return yes;
    }

    void ErrorBox(const QString& text, const QString& caption) override {
        boxes.push_back({QStringLiteral("error"), text, caption});
    }

    // The boxes shown so far, as "kind|caption|text" lines, and forgets them.
    std::vector<std::string> TakeBoxes() {
        std::vector<std::string> out;
        for (const Box& box : boxes)
            out.push_back((box.kind + u'|' + box.caption + u'|' + box.text).toStdString());
        boxes.clear();
        return out;
    }
};
