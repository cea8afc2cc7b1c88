/*
 * Keeps a restored window reachable. PlaceOnScreen picks the screen area that shows the largest
 * part of the saved frame, falling back to the first area in the list. It then shrinks the frame
 * to that area and shifts it inside. AvailableScreenAreas puts the primary screen first, which is
 * the order that fallback relies on.
 */
#include "gui/mainwindow/window_placement.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace ergolux {

QRect PlaceOnScreen(const QRect& saved, const QList<QRect>& screens) {
    if (screens.isEmpty()) return saved;
    QRect screen = screens.front();
    // Starting at 0 with a strict comparison means a frame that no screen overlaps stays on the
    // first area, and a tie keeps the earlier screen.
    long long best = 0;
    for (const QRect& s : screens) {
        const QRect shown = s.intersected(saved);
        // The area is computed in long long so that width times height cannot overflow int.
        const long long area = shown.isEmpty() ? 0 : static_cast<long long>(shown.width()) * shown.height();
        if (area > best) {
            best = area;
            screen = s;
        }
    }
    const int width = std::clamp(saved.width(), 1, screen.width());
    const int height = std::clamp(saved.height(), 1, screen.height());
    // Width is clamped first so the upper bound is never below the left edge. For example, on a
    // screen at 0 that is 1920 wide, a 400-wide frame saved at 1800 moves to 1520.
    const int left = std::clamp(saved.left(), screen.left(), screen.left() + screen.width() - width);
    const int top = std::clamp(saved.top(), screen.top(), screen.top() + screen.height() - height);
    return {left, top, width, height};
}

QList<QRect> AvailableScreenAreas() {
    QList<QRect> areas;
    if (QScreen* primary = QGuiApplication::primaryScreen()) areas << primary->availableGeometry();
    for (QScreen* s : QGuiApplication::screens())
        if (s != QGuiApplication::primaryScreen()) areas << s->availableGeometry();
    return areas;
}

}  // namespace ergolux
