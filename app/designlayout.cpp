/*
 * Turns design rectangles given in twips into pixel geometry for one container's controls, and
 * shares out the difference between the container's present size and its design size. Controls are
 * registered with place or placeGrowing; apply then sets each control's geometry and reruns the
 * layouts of frames among them. A window's layout reruns apply on each of its resizes through the
 * event filter, while a frame's layout runs only when the layout above it applies.
 */
#include "app/designlayout.h"

#include <QEvent>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace fw {

// Both axes use the vertical resolution; at 96 dpi, 1440 twips give 96 px and 15 twips give 1 px.
int TwipsToPixels(const QWidget& widget, int twips) {
    return static_cast<int>(std::lround(twips * widget.logicalDpiY() / 1440.0));
}

DesignLayout::DesignLayout(QWidget& container, QSize designTwips)
    : QObject(&container), container_(container), designTwips_(designTwips) {
    // A window's layout follows the window's resizes; a frame's layout is applied by the
    // layout that places the frame, at once, whether or not the window is shown yet.
    if (container_.isWindow()) container_.installEventFilter(this);
}

void DesignLayout::place(QWidget* control, QRect twips, Across across) {
    placements_.append({control, twips, across, false});
}

void DesignLayout::placeGrowing(QWidget* control, QRect twips, Across across,
                                int minimumHeightTwips) {
    placements_.append({control, twips, across, true});
    growingBottomTwips_ = twips.y() + twips.height();
    shrinkRoomTwips_ = std::max(0, twips.height() - minimumHeightTwips);
}

QSize DesignLayout::naturalSize() const {
    return {px(designTwips_.width()), px(designTwips_.height())};
}

QSize DesignLayout::minimumSize() const { return naturalSize() - QSize(0, px(shrinkRoomTwips_)); }

void DesignLayout::apply() {
    const QSize natural = naturalSize();
    const int wider = container_.width() - natural.width();
    // The shrink is capped at the growing control's room: design 400 px, room 100 px, container
    // 250 px gives -150, held at -100.
    const int taller = std::max(container_.height() - natural.height(), -px(shrinkRoomTwips_));
    for (const Placement& p : placements_) {
        // Each edge rounded on its own, as the design's rectangles always were.
        int left = px(p.twips.x());
        int top = px(p.twips.y());
        int width = px(p.twips.width());
        int height = px(p.twips.height());
        switch (p.across) {
            case Across::Fixed:
                break;
            case Across::Stretch:
                width += wider;
                break;
            case Across::LeftHalf:
                // Division truncates toward zero, so with wider 5 the left control gains 2 and the
                // right one moves 2 and gains 3; with -5 they take -2 and -3.
                width += wider / 2;
                break;
            case Across::RightHalf:
                left += wider / 2;
                width += wider - wider / 2;
                break;
            case Across::FollowRight:
                left += wider;
                break;
        }
        if (p.grows) {
            height += taller;
        } else if (growingBottomTwips_ > 0 && p.twips.y() >= growingBottomTwips_) {
            top += taller;
        }
        p.control->setGeometry(left, top, width, height);
        // The layouts of frames are QObject children of their frame; they run after the frame's
        // geometry is set, so they see its new size.
        const auto inner = p.control->findChildren<DesignLayout*>(Qt::FindDirectChildrenOnly);
        for (DesignLayout* layout : inner) layout->apply();
    }
}

bool DesignLayout::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &container_ && event->type() == QEvent::Resize) apply();
    // Passes the event on, so the container still handles its own resize.
    return QObject::eventFilter(watched, event);
}

}  // namespace fw
