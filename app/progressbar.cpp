#include "app/progressbar.h"

#include <cmath>

namespace fw {

ProgressBar::ProgressBar(QWidget* parent) : QProgressBar(parent) {
    setRange(0, 1000);
    setValue(0);
    setTextVisible(true);
    setAlignment(Qt::AlignCenter);
}

void ProgressBar::setProgress(double share) {
    progress_ = share;
    setValue(static_cast<int>(std::lround(share * 10.0)));
}

void ProgressBar::setCaption(const QString& caption) {
    caption_ = caption;
    update();
}

}  // namespace fw
