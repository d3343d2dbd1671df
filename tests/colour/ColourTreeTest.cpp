// The k-d tree of colours against a full scan: the nearest colour with the lowest index among equals
// (with and without a guess, with an excluded index) or the preferred one, and the distances to the
// two nearest, on palettes with repeated colours, colours on one plane and a single colour.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "colour/ColourTree.h"

namespace {

using Colour = TColourTree::Colour;

float Distance(const Colour& a, const Colour& b) {
    const float dr = a.Red - b.Red, dg = a.Green - b.Green, db = a.Blue - b.Blue;
    return dr * dr + dg * dg + db * db;
}

std::vector<Colour> RandomColours(size_t count, std::mt19937& random, int levels) {
    std::uniform_int_distribution<int> channel(0, levels - 1);
    const float step = 255.0f / static_cast<float>(levels - 1);
    std::vector<Colour> colours(count);
    for (Colour& colour : colours)
        colour = {channel(random) * step, channel(random) * step, channel(random) * step};
    return colours;
}

TEST(ColourTree, AnswersAsAFullScan) {
    struct Case {
        const char* Name;
        size_t Count;
        int Levels;  // few levels give many equal distances and repeated colours
        bool Flat;   // every colour with the same blue
    };
    const Case cases[] = {{"a palette", 256, 256, false}, {"repeats and ties", 200, 4, false},
                          {"one plane", 100, 32, true}, {"one colour", 1, 256, false}, {"a few", 7, 8, false}};
    std::mt19937 random(7);
    for (const Case& c : cases) {
        std::vector<Colour> colours = RandomColours(c.Count, random, c.Levels);
        if (c.Flat)
            for (Colour& colour : colours) colour.Blue = 40;
        const int excluded = c.Count > 1 ? static_cast<int>(c.Count / 2) : -1;
        const TColourTree all(colours);
        const TColourTree without(colours, excluded);
        for (const Colour& query : RandomColours(500, random, 16)) {
            int nearest = -1, nearestWithout = -1, second = -1;
            for (int i = 0; i < static_cast<int>(c.Count); ++i) {
                const float d = Distance(colours[i], query);
                if (nearest < 0 || d < Distance(colours[nearest], query)) nearest = i;
                if (i != excluded && (nearestWithout < 0 || d < Distance(colours[nearestWithout], query)))
                    nearestWithout = i;
            }
            for (int i = 0; i < static_cast<int>(c.Count); ++i)
                if (i != nearest && (second < 0 || Distance(colours[i], query) < Distance(colours[second], query)))
                    second = i;

            EXPECT_EQ(all.Nearest(query.Red, query.Green, query.Blue), nearest) << c.Name;
            EXPECT_EQ(all.Nearest(query.Red, query.Green, query.Blue, static_cast<int>(c.Count) - 1), nearest)
                << c.Name << ", with a guess";
            EXPECT_EQ(without.Nearest(query.Red, query.Green, query.Blue, excluded), nearestWithout)
                << c.Name << ", the excluded index as the guess";
            int found = -1;
            float best = 0, next = 0;
            all.NearestTwo(query.Red, query.Green, query.Blue, found, best, next);
            EXPECT_EQ(found, nearest) << c.Name;
            EXPECT_EQ(best, Distance(colours[nearest], query)) << c.Name;
            EXPECT_EQ(next, second < 0 ? INFINITY : Distance(colours[second], query)) << c.Name;
        }
    }
    EXPECT_EQ(TColourTree().Nearest(1, 2, 3), -1) << "no colours";

    // Among equals, a preferred index wins, else the lowest.
    const std::vector<Colour> twins = {{9, 9, 9}, {50, 50, 50}, {50, 50, 50}, {50, 50, 50}};
    const TColourTree tree(twins);
    int found = -1;
    float best = 0, next = 0;
    tree.NearestTwo(52, 50, 50, found, best, next, 2);
    EXPECT_EQ(found, 2);
    EXPECT_EQ(next, 4.0f) << "its twins are the next nearest";
    tree.NearestTwo(52, 50, 50, found, best, next, 0);
    EXPECT_EQ(found, 1) << "a preferred index that is not among the nearest changes nothing";
}

}  // namespace
