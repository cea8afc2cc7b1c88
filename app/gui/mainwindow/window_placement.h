#pragma once
// Where the window opens: at its saved place and size, as far as a screen of this session shows
// it. A place saved on a monitor that is gone, or a size larger than the screen (settings copied
// from another machine, a value typed into the file) would open it off the screen, or with its
// title bar and buttons out of reach.

#include <QList>
#include <QRect>

namespace ergolux {

// saved: the saved frame (left, top, width, height); screens: the screens' available areas,
// the primary one first. The result lies on the screen that shows most of saved (the primary one
// when none shows any of it), no larger than that screen.
QRect PlaceOnScreen(const QRect& saved, const QList<QRect>& screens);
// The available areas of this session's screens, the primary one first.
QList<QRect> AvailableScreenAreas();

}  // namespace ergolux
