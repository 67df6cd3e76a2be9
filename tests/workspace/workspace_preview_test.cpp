// The preview of a listed file: which picture the lookup finds in its work
// folder, the panel's messages, and how the panel draws and holds pictures.
#include <thread>

#include <QAccessible>
#include <QDir>
#include <QtTest>

#include "view_fixture.h"
#include "workspace/path_text.h"
#include "workspace/picture_box.h"
#include "workspace/salvor_view.h"
#include "workspace/trel_list_ctrl.h"

using namespace keelmend;
using namespace keelmend::testing;
namespace fs = std::filesystem;

namespace {

// The listed file whose row 0 work folder the lookup searches; Prepare and the tests build that
// folder from this text and the row number.
const QString kItem = QStringLiteral("/data/sales.odb");

// Each value is one work-folder layout that Prepare builds; the data table passes it as an int and
// lookupOrder casts it back.
enum Setup {
  kThumbnailAndPicture,
  kPictureOnly,
  kPictureThreeLevelsDown,
  kNoPicture,
  kNoWorkRoot,
  kOtherFileRepairedOnly,
};

// Prepares the work folder of row 0 and returns the file the preview must
// show (empty for none).
fs::path Prepare(Setup setup) {
  // Row 0 of kItem gives the folder that ShowFilePreview(0) is checked against, so Prepare must be
  // called with kItem listed at row 0.
  const fs::path folder = WorkFolderPath(kItem.toStdString(), 0);
  switch (setup) {
    case kThumbnailAndPicture:
      // Both a picture and a thumbnail exist, and the thumbnail is returned, so the row passes
      // only if the thumbnail wins.
      WritePicture(folder / "Pictures" / "a.png", Qt::red);
      WritePicture(folder / "Thumbnails" / "thumbnail.png", Qt::green);
      return folder / "Thumbnails" / "thumbnail.png";
    case kPictureOnly:
      WriteFile(folder / "content.xml", "<x/>");
      // The name ends in upper-case GIF while the bytes are PNG; the row still expects the file
      // found and decoded.
      WritePicture(folder / "Pictures" / "b.GIF", Qt::blue, "PNG");
      return folder / "Pictures" / "b.GIF";
    case kPictureThreeLevelsDown:
      WriteFile(folder / "content.xml", "<x/>");
      WritePicture(folder / "one" / "two" / "three" / "deep.jpeg", Qt::blue, "JPEG");
      return folder / "one" / "two" / "three" / "deep.jpeg";
    case kNoPicture:
      WriteFile(folder / "content.xml", "<x/>");
      // A file that is not a picture, even inside Pictures, must not be chosen.
      WriteFile(folder / "Pictures" / "notes.txt", "not a picture");
      return {};
    // Nothing is written, so no work root exists and the state expected is NotRepaired.
    case kNoWorkRoot: return {};
    // Only row 1 gets a folder: the work root exists but row 0 has none, which the data expects to
    // give NoImage rather than NotRepaired.
    case kOtherFileRepairedOnly: MakeWorkFolder("/data/other.odb", 1, "other"); return {};
  }
  // Reached only for a value outside the enum.
  return {};
}

// Integer halves: a 1024 by 700 grab is sampled at (512, 350).
QColor Centre(const QImage& image) {
  return image.pixelColor(image.width() / 2, image.height() / 2);
}

// Compares every pixel, so an image with no pixels counts as one colour.
bool AllOneColour(const QImage& image, const QColor& colour) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y) != colour) return false;
  return true;
}

// Whether this process holds a descriptor open on `path` (Linux only).
bool HoldsOpen(const fs::path& path) {
  // The error_code overloads keep a missing file or an unreadable /proc from throwing; a failed
  // directory_iterator yields no entries and the result is false.
  std::error_code error;
  const fs::path wanted = fs::canonical(path, error);
  for (const auto& fd : fs::directory_iterator("/proc/self/fd", error)) {
    std::error_code linkError;
    // Each entry of /proc/self/fd is a link to the open file, so its target is compared with the
    // canonical path of the picture.
    if (fs::read_symlink(fd.path(), linkError) == wanted) return true;
  }
  return false;
}

}  // namespace

// QtTest runs each private slot as a test; a slot ending in _data supplies the rows for the slot
// of the same name.
class PreviewTest : public QObject {
  Q_OBJECT

 private slots:
  void lookupOrder_data();
  void lookupOrder();
  void negativePositionChangesNothing();
  void messagesOfTheStates_data();
  void messagesOfTheStates();
  void pictureIsStretchedOverThePanel();
  void messageShowsOnlyWithoutPicture();
  void undecodableFileShowsBackgroundOnly();
  void pictureFileIsNotHeldOpen();
  void showPreviewFromAJobThread();
  void readerGetsTheMessageOrThePicture_data();
  void readerGetsTheMessageOrThePicture();
};

void PreviewTest::lookupOrder_data() {
  QTest::addColumn<int>("setup");
  // What ShowFilePreview returns: 1 when a picture is shown, 0 when only a state message is.
  QTest::addColumn<int>("result");
  QTest::addColumn<int>("state");
  const int noText = int(PreviewState::NoText);
  QTest::newRow("thumbnail wins over a picture") << int(kThumbnailAndPicture) << 1 << noText;
  QTest::newRow("first picture without thumbnail") << int(kPictureOnly) << 1 << noText;
  QTest::newRow("picture three levels down") << int(kPictureThreeLevelsDown) << 1 << noText;
  QTest::newRow("no picture") << int(kNoPicture) << 0 << int(PreviewState::NoImage);
  QTest::newRow("nothing repaired yet") << int(kNoWorkRoot) << 0 << int(PreviewState::NotRepaired);
  QTest::newRow("listed but not repaired")
      << int(kOtherFileRepairedOnly) << 0 << int(PreviewState::NoImage);
}

void PreviewTest::lookupOrder() {
  QFETCH(int, setup);
  QFETCH(int, result);
  QFETCH(int, state);
  PrivateTempDir temp;
  CSalvorView view;
  view.FileList()->AppendItem(kItem);
  // A second row, so kOtherFileRepairedOnly can repair row 1 while row 0 stays unrepaired.
  view.FileList()->AppendItem("/data/other.odb");
  const fs::path expected = Prepare(static_cast<Setup>(setup));

  QCOMPARE(view.ShowFilePreview(0), result);
  CPictureBox& panel = *view.PreviewPanel();
  QCOMPARE(static_cast<int>(panel.State()), state);
  QCOMPARE(panel.HasImage(), !expected.empty());
  if (!expected.empty()) {
    QCOMPARE(panel.ImagePath(), TextFromPath(expected));
    QVERIFY(panel.ImageDecoded());
    QCOMPARE(panel.Mode(), CPictureBox::Stretched);
  }
}

void PreviewTest::negativePositionChangesNothing() {
  PrivateTempDir temp;
  CSalvorView view;
  view.FileList()->AppendItem(kItem);
  // A known state first, so the check below can tell that the bad positions left it alone.
  view.ShowPreview(QString(), PreviewState::SelectToPreview);
  // A position outside the list still returns 1.
  QCOMPARE(view.ShowFilePreview(-1), 1);
  QCOMPARE(view.ShowFilePreview(5), 1);  // no such row either
  QCOMPARE(view.PreviewPanel()->State(), PreviewState::SelectToPreview);
}

void PreviewTest::messagesOfTheStates_data() {
  QTest::addColumn<int>("state");
  QTest::addColumn<QString>("message");
  // The state numbers follow the enum order; the line breaks are part of the text the panel draws.
  QTest::newRow("0") << 0 << "No .odb file(s) is available\n in the list";
  QTest::newRow("1") << 1 << "Select .odb file(s)\n to repair";
  QTest::newRow("2") << 2 << "Please wait while .odb file(s)\n are repairing....";
  QTest::newRow("3") << 3 << "Select .odb file(s)\n to see preview";
  QTest::newRow("4") << 4 << "No image is present \n in the selected .odb file(s)";
  QTest::newRow("5") << 5 << "Selected .odb file(s)\n is not repaired....";
  // State 6 is NoText: no message at all, as is any number past the end.
  QTest::newRow("6") << 6 << QString();
  QTest::newRow("out of range") << 9 << QString();
}

void PreviewTest::messagesOfTheStates() {
  QFETCH(int, state);
  QFETCH(QString, message);
  QCOMPARE(PreviewMessage(static_cast<PreviewState>(state)), message);
}

void PreviewTest::pictureIsStretchedOverThePanel() {
  QTemporaryDir dir;
  const QString path = dir.filePath("two.png");
  // Four by two, so stretching is visible: panel x 10 of 200 maps to source x 0 (red), x 190 maps
  // to 3.8, that is 3 (blue).
  QImage picture(4, 2, QImage::Format_RGB32);  // left half red, right half blue
  picture.fill(Qt::red);
  for (int y = 0; y < 2; ++y)
    for (int x = 2; x < 4; ++x) picture.setPixelColor(x, y, Qt::blue);
  picture.save(path);

  CPictureBox panel;
  panel.resize(200, 300);
  panel.ShowPreview(path, PreviewState::NoText);
  QImage shot = panel.grab().toImage();
  QCOMPARE(shot.pixelColor(10, 10), QColor(Qt::red));
  // The bottom of the tall panel is still red, so the picture fills the height too rather than
  // keeping its shape.
  QCOMPARE(shot.pixelColor(10, 290), QColor(Qt::red));
  QCOMPARE(shot.pixelColor(190, 150), QColor(Qt::blue));
  panel.resize(100, 40);  // a new size re-stretches the picture
  shot = panel.grab().toImage();
  QCOMPARE(shot.size(), QSize(100, 40));
  // At 100 by 40, x 5 maps to source 0 and x 95 to source 3.
  QCOMPARE(shot.pixelColor(5, 35), QColor(Qt::red));
  QCOMPARE(shot.pixelColor(95, 35), QColor(Qt::blue));
}

void PreviewTest::messageShowsOnlyWithoutPicture() {
  CPictureBox panel;
  panel.resize(200, 100);
  // The button face is the panel's background in the checks below.
  const QColor face = panel.palette().color(QPalette::Button);
  panel.ShowPreview(QString(), PreviewState::NoFiles);
  QVERIFY(!AllOneColour(panel.grab().toImage(), face));  // the message is drawn
  panel.ShowPreview(QString(), PreviewState::NoText);
  QVERIFY(AllOneColour(panel.grab().toImage(), face));  // state 6: an empty box
  // A path to a missing file gives no picture, so the state's message is drawn instead.
  panel.ShowPreview("/no/such/picture.png", PreviewState::NoImage);
  QVERIFY(!panel.HasImage());  // a missing file: the state's message
  QVERIFY(!AllOneColour(panel.grab().toImage(), face));
}

void PreviewTest::undecodableFileShowsBackgroundOnly() {
  QTemporaryDir dir;
  const QString path = dir.filePath("broken.png");
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write("\x89PNG but not really");
  file.close();
  CPictureBox panel;
  panel.resize(120, 80);
  // Unlike a missing file, a file that exists but does not decode counts as an image, and then no
  // message is drawn, not even NoImage's.
  panel.ShowPreview(path, PreviewState::NoImage);
  QVERIFY(panel.HasImage());
  QVERIFY(!panel.ImageDecoded());
  QVERIFY(AllOneColour(panel.grab().toImage(), panel.palette().color(QPalette::Button)));
}

void PreviewTest::pictureFileIsNotHeldOpen() {
  PrivateTempDir temp;
  CSalvorView view;
  // Shown and sized, so the grab has the real panel size and the centre pixel falls inside the
  // picture.
  view.show();
  view.resize(1024, 700);
  view.FileList()->AppendItem(kItem);
  const fs::path thumbnail = Prepare(kThumbnailAndPicture);
  QCOMPARE(view.ShowFilePreview(0), 1);
  // Green is the thumbnail, not the red picture beside it.
  QCOMPARE(Centre(view.PreviewPanel()->grab().toImage()), QColor(Qt::green));
#ifdef __linux__
  // Only Linux has /proc/self/fd for HoldsOpen.
  QVERIFY(!HoldsOpen(thumbnail));
#endif
  // The folder can be cleared while the picture is on screen, and an empty
  // path lets go of the picture.
  ClearWorkRoot();
  QVERIFY(!fs::exists(GetWorkRoot()));
  view.ShowPreview(QString(), PreviewState::NoText);
  QVERIFY(!view.PreviewPanel()->HasImage());
}

void PreviewTest::showPreviewFromAJobThread() {
  CPictureBox panel;
  std::thread job([&panel] { panel.ShowPreview(QString(), PreviewState::SelectToPreview); });
  // The job waits until the window thread has carried the call out.
  QTRY_COMPARE(panel.State(), PreviewState::SelectToPreview);
  job.join();
  // The mode stays Stretched even when no picture is given.
  QCOMPARE(panel.Mode(), CPictureBox::Stretched);
}

// A screen reader reads the panel's message on one line, or which picture
// it shows; the panel keeps its name "Preview".
void PreviewTest::readerGetsTheMessageOrThePicture_data() {
  QTest::addColumn<QString>("file");  // "" none, else written below the temp dir
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<int>("state");
  QTest::addColumn<QString>("heard");
  QTest::newRow("message") << "" << QByteArray() << int(PreviewState::SelectToPreview)
                           << "Select .odb file(s) to see preview";
  QTest::newRow("no image") << "" << QByteArray() << int(PreviewState::NoImage)
                            << "No image is present in the selected .odb file(s)";
  // NoText gives an empty readout.
  QTest::newRow("no text") << "" << QByteArray() << int(PreviewState::NoText) << "";
  // "png" is a marker meaning a real picture is written, not these three bytes.
  QTest::newRow("picture") << "thumbnail.png" << QByteArray("png") << int(PreviewState::NoText)
                           << "Picture: thumbnail.png";
  QTest::newRow("picture that does not decode")
      << "broken.png" << QByteArray("\x89PNG but not really") << int(PreviewState::NoText)
      << "Picture cannot be shown: broken.png";
}

void PreviewTest::readerGetsTheMessageOrThePicture() {
  QFETCH(QString, file);
  QFETCH(QByteArray, bytes);
  QFETCH(int, state);
  QFETCH(QString, heard);
  QTemporaryDir dir;
  QString path;
  // An empty file column leaves the path empty, so the panel gets no picture.
  if (!file.isEmpty()) {
    path = dir.filePath(file);
    if (bytes == "png") {
      WritePicture(PathFromText(path), Qt::green);
    } else {
      QFile out(path);
      QVERIFY(out.open(QIODevice::WriteOnly));
      out.write(bytes);
    }
  }
  CPictureBox panel;
  panel.ShowPreview(path, static_cast<PreviewState>(state));
  QCOMPARE(panel.ReadoutText(), heard);
  // The accessible name stays "Preview", while the whole text, from 0 to -1, must match
  // ReadoutText.
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&panel);
  QVERIFY(iface);
  QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Preview"));
  QVERIFY(iface->textInterface());
  QCOMPARE(iface->textInterface()->text(0, -1), heard);
}

// QTEST_MAIN creates the application object and runs every slot; the moc include is needed because
// the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(PreviewTest)
#include "workspace_preview_test.moc"
