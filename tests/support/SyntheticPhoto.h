#pragma once

// A photograph-like picture made from a seed, for the quantiser's tests and
// benchmarks: a sky with a smooth gradient and soft clouds, hills with
// textured grass, a sun with a soft edge, shaded spheres and buildings with
// hard edges, and film grain over all of it. Made with integer hashes and
// double arithmetic only, so the same arguments give the same pixels on
// every run.

#include "common/PixelRows.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace fixtures {

class SyntheticPhoto {
public:
    SyntheticPhoto(int width, int height, std::uint32_t seed = 1)
        : width_(width), height_(height), seed_(seed),
          words_(std::size_t(width) * std::size_t(height)) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                words_[std::size_t(y) * std::size_t(width) + std::size_t(x)] = Pixel(x, y);
    }

    quorvin::PixelRows Rows() const {
        return {width_, height_, reinterpret_cast<const std::uint8_t*>(words_.data()),
                std::ptrdiff_t(width_) * 4};
    }
    const std::vector<std::uint32_t>& Words() const { return words_; }

private:
    struct Rgb {
        double r, g, b;
    };

    static std::uint32_t Hash(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        std::uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ c * 0xC2B2AE3Du;
        h ^= h >> 16;
        h *= 0x7FEB352Du;
        h ^= h >> 15;
        h *= 0x846CA68Bu;
        h ^= h >> 16;
        return h;
    }
    // A value in [0, 1) for the lattice point (x, y) of layer `layer`.
    double Lattice(int x, int y, std::uint32_t layer) const {
        return Hash(std::uint32_t(x), std::uint32_t(y), seed_ * 131u + layer) / 4294967296.0;
    }
    // Smooth value noise in [0, 1) with cells of `cell` pixels.
    double ValueNoise(double x, double y, double cell, std::uint32_t layer) const {
        const double fx = x / cell, fy = y / cell;
        const int ix = int(std::floor(fx)), iy = int(std::floor(fy));
        const double tx = fx - ix, ty = fy - iy;
        const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
        const double top = Lattice(ix, iy, layer) * (1 - sx) + Lattice(ix + 1, iy, layer) * sx;
        const double bottom =
            Lattice(ix, iy + 1, layer) * (1 - sx) + Lattice(ix + 1, iy + 1, layer) * sx;
        return top * (1 - sy) + bottom * sy;
    }
    double Fractal(double x, double y, double cell, std::uint32_t layer) const {
        double sum = 0, weight = 0.5, total = 0;
        for (int octave = 0; octave < 4; ++octave) {
            sum += weight * ValueNoise(x, y, cell, layer + std::uint32_t(octave));
            total += weight;
            weight *= 0.5;
            cell *= 0.5;
        }
        return sum / total;
    }
    static Rgb Mix(Rgb a, Rgb b, double t) {
        return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
    }
    static Rgb Scale(Rgb c, double k) { return {c.r * k, c.g * k, c.b * k}; }

    std::uint32_t Pixel(int px, int py) const {
        const double w = width_, h = height_;
        const double x = px * 1024.0 / w, y = py * 768.0 / h; // a 1024 x 768 scene
        const double horizon = 330 + 60 * (ValueNoise(x, 0, 300, 1) - 0.5);
        Rgb c;
        if (y < horizon) { // sky: deep blue to pale haze, clouds, a sun
            const double t = y / horizon;
            c = Mix({40, 90, 190}, {200, 215, 235}, t * t);
            const double cloud = std::clamp((Fractal(x, y * 2.2, 220, 10) - 0.5) * 3.2, 0.0, 1.0);
            c = Mix(c, Mix({250, 250, 252}, {150, 155, 170}, std::clamp(y / horizon, 0.0, 1.0)),
                    cloud);
            const double sun = std::hypot(x - 780, y - 120);
            c = Mix(c, {255, 240, 200}, std::clamp((70 - sun) / 12, 0.0, 1.0));
        } else { // hills: grass with texture, darker far away
            const double depth = (y - horizon) / (768 - horizon);
            const double grass = Fractal(x, y, 40, 20);
            c = Mix({70, 110, 60}, {120, 160, 50}, grass);
            c = Mix(c, {110, 90, 60}, std::clamp((Fractal(x, y, 120, 30) - 0.55) * 4, 0.0, 1.0));
            c = Scale(c, 0.7 + 0.5 * depth);
        }
        // Buildings: flat walls with a lit and a shaded side, windows.
        for (int i = 0; i < 5; ++i) {
            const double left = 60 + i * 130 + 40 * Lattice(i, 0, 40);
            const double right = left + 70 + 50 * Lattice(i, 1, 40);
            const double top = 180 + 150 * Lattice(i, 2, 40);
            if (x >= left && x < right && y >= top && y < horizon + 40) {
                const double split = left + (right - left) * 0.6;
                const Rgb wall = Mix({150, 120, 100}, {190, 180, 170}, Lattice(i, 3, 40));
                c = x < split ? wall : Scale(wall, 0.55);
                const bool window = std::fmod(x - left, 16) > 9 && std::fmod(y - top, 22) > 12;
                if (window)
                    c = Lattice(int(x / 16), int(y / 22), 41) < 0.3 ? Rgb{240, 210, 120}
                                                                    : Rgb{40, 50, 70};
            }
        }
        // Spheres: a coloured ball with diffuse and specular light.
        const Rgb balls[] = {{200, 30, 40}, {30, 60, 200}, {230, 180, 20}};
        for (int i = 0; i < 3; ++i) {
            const double cx = 250 + i * 250, cy = 560 + 40 * i, r = 70 + 20 * i;
            const double dx = (x - cx) / r, dy = (y - cy) / r, d2 = dx * dx + dy * dy;
            if (d2 < 1) {
                const double dz = std::sqrt(1 - d2);
                const double diffuse = std::max(0.0, -0.5 * dx - 0.6 * dy + 0.62 * dz);
                const double shine = std::pow(std::max(0.0, -0.3 * dx - 0.4 * dy + 0.87 * dz), 40);
                c = Mix(Scale(balls[i], 0.15 + 0.85 * diffuse), {255, 255, 255}, shine);
            }
        }
        // Film grain: about +-6 levels, per channel.
        const auto grain = [&](std::uint32_t channel) {
            const std::uint32_t hash = Hash(std::uint32_t(px), std::uint32_t(py), seed_ + channel);
            return ((hash & 0xFF) + ((hash >> 8) & 0xFF) - 255.0) / 21.0;
        };
        const auto byte = [](double v) {
            return std::uint32_t(std::clamp(std::lround(v), 0L, 255L));
        };
        return 0xFF000000u | byte(c.r + grain(100)) << 16 | byte(c.g + grain(101)) << 8 |
               byte(c.b + grain(102));
    }

    int width_;
    int height_;
    std::uint32_t seed_;
    std::vector<std::uint32_t> words_;
};

} // namespace fixtures
