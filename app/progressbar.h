#pragma once

#include <QProgressBar>

namespace fw {

// The progress bar of the conversion run: a share from 0 to 100 kept as a real number, and
// a caption shown on the bar in place of the percentage, on one line, shortened in the
// middle when the bar is too narrow for it. The caption is the bar's accessible name.
class ProgressBar : public QProgressBar {
    Q_OBJECT
  public:
    explicit ProgressBar(QWidget* parent = nullptr);

    double progress() const { return progress_; }
    void setProgress(double share);

    QString caption() const { return caption_; }
    void setCaption(const QString& caption);

    // What the bar shows: the caption as it fits.
    QString text() const override { return shown_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    // Fits the caption to the bar's width, once for each caption and width.
    void fitCaption();

    double progress_ = 0.0;
    QString caption_;
    QString shown_;
};

}  // namespace fw
