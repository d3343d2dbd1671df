#pragma once
// A k-d tree over a palette's worth of colours, for the nearest of them (or the two nearest) to many
// colours in turn: the entries while pixels are mapped, the k-means centres while points are
// assigned. It is built in microseconds and a query visits a few leaves of a few colours, where a
// walk along one channel visits dozens.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

class TColourTree {
public:
    struct Colour {
        float Red, Green, Blue;
    };

    // colours[i] is answered as i; the excluded index, when given, is never answered.
    explicit TColourTree(std::span<const Colour> colours = {}, int excluded = -1) { Build(colours, excluded); }

    void Build(std::span<const Colour> colours, int excluded = -1) {
        m_Colours.clear();
        m_Nodes.clear();
        m_Positions.assign(colours.size(), -1);
        for (size_t i = 0; i < colours.size(); ++i)
            if (static_cast<int>(i) != excluded) m_Colours.push_back({colours[i], static_cast<int>(i)});
        if (!m_Colours.empty()) Split(0, static_cast<int>(m_Colours.size()));
        for (size_t at = 0; at < m_Colours.size(); ++at) m_Positions[m_Colours[at].Index] = static_cast<int>(at);
    }

    bool Empty() const { return m_Colours.empty(); }

    // The nearest colour by squared distance, the lowest index among equally near ones; -1 when
    // there is none. guess, an index that is often the answer (or -1), lets the search stop sooner.
    int Nearest(float red, float green, float blue, int guess = -1) const {
        if (m_Colours.empty()) return -1;
        NearestQuery query{{red, green, blue}, INFINITY, -1};
        if (guess >= 0 && guess < static_cast<int>(m_Positions.size()) && m_Positions[guess] >= 0) {
            query.Best = Distance(m_Colours[m_Positions[guess]].Value, query.Target);
            query.BestIndex = guess;
        }
        Visit(0, query);
        return query.BestIndex;
    }

    // The nearest colour and the squared distances to it and to the next nearest; INFINITY for a
    // colour that is not there. Among equally near colours the answer is preferred, when it is one
    // of them, else the lowest index.
    void NearestTwo(float red, float green, float blue, int& nearest, float& best, float& second,
                    int preferred = -1) const {
        TwoQuery query{{red, green, blue}, INFINITY, INFINITY, -1, preferred};
        if (!m_Colours.empty()) Visit(0, query);
        nearest = query.BestIndex;
        best = query.Best;
        second = query.Second;
    }

private:
    static constexpr int kLeafSize = 6;

    struct Entry {
        Colour Value;
        int Index;
    };
    struct Node {
        float Cut = 0;
        int Axis = -1;  // -1 for a leaf
        int Begin = 0, End = 0;  // a leaf's colours
        int Below = 0, Above = 0;  // children, by the cut
    };
    struct NearestQuery {
        Colour Target;
        float Best;
        int BestIndex;
    };
    struct TwoQuery {
        Colour Target;
        float Best, Second;
        int BestIndex;
        int Preferred;
    };

    static float Channel(const Colour& colour, int axis) {
        return axis == 0 ? colour.Red : axis == 1 ? colour.Green : colour.Blue;
    }
    static float Distance(const Colour& a, const Colour& b) {
        const float dr = a.Red - b.Red, dg = a.Green - b.Green, db = a.Blue - b.Blue;
        return dr * dr + dg * dg + db * db;
    }

    // Splits colours [begin, end) at the median of their widest channel; returns the node's index.
    int Split(int begin, int end) {
        const int node = static_cast<int>(m_Nodes.size());
        m_Nodes.push_back({});
        if (end - begin <= kLeafSize) {
            m_Nodes[node].Begin = begin;
            m_Nodes[node].End = end;
            return node;
        }
        int axis = 0;
        float widest = -1;
        for (int a = 0; a < 3; ++a) {
            const auto [low, high] = std::minmax_element(
                m_Colours.begin() + begin, m_Colours.begin() + end,
                [a](const Entry& x, const Entry& y) { return Channel(x.Value, a) < Channel(y.Value, a); });
            const float spread = Channel(high->Value, a) - Channel(low->Value, a);
            if (spread > widest) widest = spread, axis = a;
        }
        const int middle = begin + (end - begin) / 2;
        std::nth_element(m_Colours.begin() + begin, m_Colours.begin() + middle, m_Colours.begin() + end,
                         [axis](const Entry& x, const Entry& y) {
                             const float a = Channel(x.Value, axis), b = Channel(y.Value, axis);
                             return a != b ? a < b : x.Index < y.Index;
                         });
        const float cut = Channel(m_Colours[middle].Value, axis);
        const int below = Split(begin, middle);
        const int above = Split(middle, end);
        m_Nodes[node].Cut = cut;
        m_Nodes[node].Axis = axis;
        m_Nodes[node].Below = below;
        m_Nodes[node].Above = above;
        return node;
    }

    // Colours below a cut lie at or below it and colours above at or above it, so the far side of
    // a cut is no nearer than the cut itself; it is searched while it may hold an equal.
    void Visit(int at, NearestQuery& query) const {
        const Node& node = m_Nodes[at];
        if (node.Axis < 0) {
            for (int i = node.Begin; i < node.End; ++i) {
                const float distance = Distance(m_Colours[i].Value, query.Target);
                if (distance < query.Best || (distance == query.Best && m_Colours[i].Index < query.BestIndex)) {
                    query.Best = distance;
                    query.BestIndex = m_Colours[i].Index;
                }
            }
            return;
        }
        const float offset = Channel(query.Target, node.Axis) - node.Cut;
        Visit(offset < 0 ? node.Below : node.Above, query);
        if (offset * offset <= query.Best) Visit(offset < 0 ? node.Above : node.Below, query);
    }

    void Visit(int at, TwoQuery& query) const {
        const Node& node = m_Nodes[at];
        if (node.Axis < 0) {
            for (int i = node.Begin; i < node.End; ++i) {
                const float distance = Distance(m_Colours[i].Value, query.Target);
                const int index = m_Colours[i].Index;
                const bool first = index == query.Preferred ||
                                   (query.BestIndex != query.Preferred && index < query.BestIndex);
                if (distance < query.Best || (distance == query.Best && first)) {
                    query.Second = query.Best;
                    query.Best = distance;
                    query.BestIndex = index;
                } else if (distance < query.Second) {
                    query.Second = distance;
                }
            }
            return;
        }
        const float offset = Channel(query.Target, node.Axis) - node.Cut;
        Visit(offset < 0 ? node.Below : node.Above, query);
        if (offset * offset <= query.Second) Visit(offset < 0 ? node.Above : node.Below, query);
    }

    std::vector<Entry> m_Colours;  // in the tree's order
    std::vector<Node> m_Nodes;
    std::vector<int> m_Positions;  // where each index sits in m_Colours, -1 when excluded
};
