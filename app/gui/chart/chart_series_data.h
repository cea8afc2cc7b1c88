#pragma once
// The points of one series of the main chart, read where they live (a measurement's arrays, or
// values derived from them) rather than copied into the chart. Besides the point by point access
// Qwt asks for, a series answers the questions a per-pixel-column drawing needs quickly: the x of
// any point (to find the points of a column by bisection), the lowest and highest y of a range of
// points, and whether the x values ascend.
//
// Refresh takes the points that were added since the last Refresh; it reads only those. Between
// two Refresh calls size() never grows, but it shrinks at once when the source was emptied
// (points that are gone are never read).
//
// Main thread only (where the measurements are appended to).

#include <qwt_series_data.h>

#include <cstddef>
#include <cstdint>

namespace ergolux {

class TChartSeriesData : public QwtSeriesData<QPointF> {
public:
    // What the last Refresh found.
    enum class Change {
        None,      // no new point
        Appended,  // points were appended
        Reset,     // the source was emptied (and perhaps filled anew): every point is new
    };

    virtual double XAt(std::size_t i) const = 0;
    virtual double YAt(std::size_t i) const = 0;
    // The y values of points [from, from + n) into out.
    virtual void YValues(std::size_t from, std::size_t n, double* out) const;
    // Lowest and highest y of points [from, to), from < to <= size().
    virtual void YRange(std::size_t from, std::size_t to, double& low, double& high) const;
    // Sum of the y of points [from, to), from <= to <= size().
    virtual double YSum(std::size_t from, std::size_t to) const;
    // The x values never fall from one point to the next (so points can be found by bisection).
    virtual bool Ascending() const = 0;
    // Takes the points added since the last call.
    virtual Change Refresh() = 0;
    // Some of the points added are still to be taken by further Refresh calls (a series that
    // takes a long source in slices).
    virtual bool Pending() const { return false; }
    // Counts the resets: a series derived from this one starts again when it changes.
    std::uint64_t Generation() const { return generation_; }

    QPointF sample(size_t i) const override { return {XAt(i), YAt(i)}; }
    QRectF boundingRect() const override { return d_boundingRect; }

    // First index in [from, to) whose x is not below x (to when there is none). Needs Ascending.
    std::size_t LowerBound(double x, std::size_t from, std::size_t to) const;
    // The index of the point nearest to x in x; size() when there is no point. Needs Ascending.
    std::size_t Nearest(double x) const;

protected:
    std::uint64_t generation_ = 0;
};

}  // namespace ergolux
