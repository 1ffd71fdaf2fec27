#pragma once
// TFrmBaseVIPImage "图片浏览": one member photo stretched over the window's
// client area above the close button; a double click switches between
// maximised and normal size. A missing photo shows a note instead of an
// empty window.
#include "FrmBase.h"

#include <QDialog>
#include <QImage>

class QLabel;
class QPushButton;

class TFrmBaseVIPImage : public TFrmBase {
    Q_OBJECT
public:
    explicit TFrmBaseVIPImage(QWidget* owner = nullptr);

    void setPicture(const QImage& image);
    const QImage& picture() const { return m_image; }

    QLabel* Image1;
    QPushButton* sptClose;

    // The caller's whole use: a modal viewer of the picture, freed afterwards.
    static void showPhoto(QWidget* owner, const QImage& image);

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void rescale();
    QImage m_image;
};
