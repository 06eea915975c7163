#pragma once

#include <QFont>
#include <QPushButton>
#include <QString>

// The windows' push button. A caption too wide for it, as a display name of wide letters, is set
// in a smaller size of the button's font rather than cut at both edges.
class TBitBtn : public QPushButton {
    Q_OBJECT
public:
    TBitBtn(const QString& caption, QWidget* parent);

    // The font the caption is drawn in.
    QFont captionFont() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
