/*
 * Draws the preview panel and keeps its screen-reader text in step. SetPicture records the state
 * and loads a picture file fully into memory. ShowPreview runs that on the window thread, switches
 * to stretched drawing, repaints and announces the new readout. paintEvent paints either the
 * state's message or the picture in the current draw mode, and ReadoutText gives the same content
 * as one line.
 */
#include "workspace/picture_box.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>

#include "controls/gui_thread.h"

namespace keelmend {

QString PreviewMessage(PreviewState state) {
  switch (state) {
    case PreviewState::NoFiles: return QStringLiteral("No .odb file(s) is available\n in the list");
    case PreviewState::SelectToRepair: return QStringLiteral("Select .odb file(s)\n to repair");
    case PreviewState::Repairing:
      return QStringLiteral("Please wait while .odb file(s)\n are repairing....");
    case PreviewState::SelectToPreview:
      return QStringLiteral("Select .odb file(s)\n to see preview");
    case PreviewState::NoImage:
      return QStringLiteral("No image is present \n in the selected .odb file(s)");
    case PreviewState::NotRepaired:
      return QStringLiteral("Selected .odb file(s)\n is not repaired....");
    case PreviewState::NoText: break;
  }
  // NoText, and any value outside the enum, give an empty text, which paintEvent then leaves
  // undrawn.
  return {};
}

CPictureBox::CPictureBox(QWidget* parent) : QWidget(parent) {
  InstallAccessibleInterfaces();
  setAccessibleName(QStringLiteral("Preview"));
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void CPictureBox::SetPicture(const QString& path, PreviewState state) {
  state_ = state;
  hasImage_ = false;
  image_ = QImage();
  imagePath_.clear();
  // The old picture is dropped before this check, so a missing file leaves the panel on the new
  // state's message.
  if (path.isEmpty() || !QFileInfo::exists(path)) return;
  // Read the whole file and close it before decoding, so that the folder it
  // lies in can be cleared while the picture is on screen.
  QByteArray bytes;
  {
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
  }
  // A picture counts as held even when the read failed or the bytes do not decode; paintEvent then
  // shows only the background, and the readout says it cannot be shown.
  hasImage_ = true;
  imagePath_ = path;
  image_ = QImage::fromData(bytes);
}

void CPictureBox::ShowPreview(const QString& path, PreviewState state) {
  RunOnGuiThread([&] {
    SetPicture(path, state);
    // Every ShowPreview resets the draw mode to Stretched.
    mode_ = Stretched;
    update();
    const QString readout = ReadoutText();
    // The last announced readout is passed alongside the new one, then replaced by it.
    AnnounceReadoutChange(this, announced_, readout);
    announced_ = readout;
  });
}

QString CPictureBox::ReadoutText() const {
  // simplified() folds the line break and the spaces around it, so "Select .odb file(s)\n to
  // repair" is read as "Select .odb file(s) to repair".
  if (!hasImage_) return PreviewMessage(state_).simplified();
  const QString name = QFileInfo(imagePath_).fileName();
  return image_.isNull() ? QStringLiteral("Picture cannot be shown: %1").arg(name)
                         : QStringLiteral("Picture: %1").arg(name);
}

void CPictureBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Button));
  if (!hasImage_) {
    const QString message = PreviewMessage(state_);
    if (message.isEmpty()) return;
    painter.setPen(Qt::black);
    // The rectangle is far larger than the panel and TextDontClip is set, so the message is never
    // cut. It starts 10 pixels in and 20 down.
    painter.drawText(QRect(10, 20, 10000, 10000), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
                     message);
    return;
  }
  if (image_.isNull()) return;  // a file that did not decode: background only
  const int w = width(), h = height();
  switch (mode_) {
    case Natural: painter.drawImage(QPoint(0, 0), image_); break;
    case Centred:
      // A 200 by 100 image in a 300 by 300 panel lands at (150 - 100, 150 - 50) = (50, 100).
      painter.drawImage(QPoint(w / 2 - image_.width() / 2, h / 2 - image_.height() / 2), image_);
      break;
    case Stretched:
      painter.setRenderHint(QPainter::SmoothPixmapTransform);
      painter.drawImage(QRect(0, 0, w, h), image_);
      break;
  }
}

}  // namespace keelmend
