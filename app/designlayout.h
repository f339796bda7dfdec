#pragma once

#include <QList>
#include <QObject>
#include <QRect>
#include <QSize>

class QWidget;

namespace fw {

// Twips (1/1440 inch) to pixels at the widget's logical resolution.
int TwipsToPixels(const QWidget& widget, int twips);

// How a control follows its container's width when the container is wider (or narrower)
// than its design.
enum class Across {
    Fixed,       // keeps its place and width
    Stretch,     // keeps its place; its right edge follows the container's
    LeftHalf,    // the left one of two neighbours: takes half of the difference
    RightHalf,   // the right one of two neighbours: moves by half and takes the other half
    FollowRight  // keeps its width and its distance from the container's right edge
};

// Places the controls of one container (the window or a frame) at their design rectangles,
// given in twips, when the container has its design size, and shares out any other size:
// across, each control as its Across says; down, one control (the file list) takes the
// whole difference, and every control below it moves with its lower edge. A window's
// resizes keep its controls in place; the layouts of the frames in it follow.
class DesignLayout : public QObject {
    Q_OBJECT
  public:
    DesignLayout(QWidget& container, QSize designTwips);

    void place(QWidget* control, QRect twips, Across across);
    // The control that takes the height the container has above or below its design; it
    // never becomes lower than `minimumHeightTwips`.
    void placeGrowing(QWidget* control, QRect twips, Across across, int minimumHeightTwips);

    // The container's design size, in pixels.
    QSize naturalSize() const;
    // The smallest size at which every control keeps its design height: the growing one at
    // its minimum.
    QSize minimumSize() const;

    // Places every control for the container's present size, and the controls of the frames
    // among them.
    void apply();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Placement {
        QWidget* control;
        QRect twips;
        Across across;
        bool grows;
    };
    int px(int twips) const { return TwipsToPixels(container_, twips); }

    QWidget& container_;
    const QSize designTwips_;
    QList<Placement> placements_;
    // The design's lower edge of the growing control (every control from there down moves
    // with it), and how much lower than its design it may become; both 0 while none grows.
    int growingBottomTwips_ = 0;
    int shrinkRoomTwips_ = 0;
};

}  // namespace fw
