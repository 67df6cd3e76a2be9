// The destination folder: the prompting edit and the Browse command.
#include <QtTest>

#include "controls/edit_prompt.h"
#include "view_fixture.h"
#include "workspace/salvor_view.h"
#include "workspace/workspace_texts.h"

using namespace keelmend;
using namespace keelmend::testing;

// Each test builds its own CSalvorView; the Browse tests first install a ScriptedUserQuery through
// ScopedUserQuery, so no real dialog opens and every question asked can be read back afterwards.
class DestinationTest : public QObject {
  Q_OBJECT

 private slots:
  void browse_data();
  void browse();
  void browseAsksWithItsTitle();
  void promptDrawnInItsOwnGrey();
};

void DestinationTest::browse_data() {
  QTest::addColumn<QString>("typed");   // "" = the edit still shows its prompt
  QTest::addColumn<QString>("chosen");  // "" = the browser was cancelled
  QTest::addColumn<QString>("result");  // "<temp>" stands for the temporary folder
  QTest::newRow("folder chosen") << ""
                                 << "<temp>"
                                 << "<temp>";
  QTest::newRow("blanks around the chosen path") << ""
                                                 << "  <temp> \t"
                                                 << "<temp>";
  QTest::newRow("cancel keeps a typed path") << "/typed/path"
                                             << ""
                                             << "/typed/path";
  QTest::newRow("cancel keeps the prompt") << ""
                                           << ""
                                           << "";
  QTest::newRow("no such folder: unchanged") << "/typed/path"
                                             << "/no/such/folder"
                                             << "/typed/path";
  // The chosen path exists but names the file written in browse(), not a folder, so it is refused
  // like a missing folder and the prompt stays.
  QTest::newRow("a file is no folder") << ""
                                       << "<temp>/file.odb"
                                       << "";
  QTest::newRow("replaces a typed path") << "/typed/path"
                                         << "<temp>"
                                         << "<temp>";
}

void DestinationTest::browse() {
  QFETCH(QString, typed);
  QFETCH(QString, chosen);
  QFETCH(QString, result);
  PrivateTempDir temp;
  // This file gives the "a file is no folder" row something that really exists inside the
  // temporary folder.
  WriteFile(temp.Path() / "file.odb", "x");
  // Expands the <temp> marker in a row's text to the real temporary path, so the answer given to
  // the browser and the expected destination both name that folder.
  const auto expand = [&temp](QString text) { return text.replace("<temp>", temp.Text()); };
  ScriptedUserQuery query;
  ScopedUserQuery seam(query);
  CSalvorView view;
  view.EnableSaveGroup(true);
  if (!typed.isEmpty()) view.SetDestination(typed);
  query.AnswerFolder(expand(chosen));
  view.Browse();
  QCOMPARE(view.Destination(), expand(result));
  // The edit keeps prompting only when nothing was typed and nothing was taken: "cancel keeps the
  // prompt" gives true, while "replaces a typed path" and "a file is no folder" after typing give
  // false.
  QCOMPARE(view.DestinationEdit()->IsPrompting(), typed.isEmpty() && result.isEmpty());
}

void DestinationTest::browseAsksWithItsTitle() {
  PrivateTempDir temp;
  ScriptedUserQuery query;
  ScopedUserQuery seam(query);
  CSalvorView view;
  // An empty answer cancels the browser; the question is still recorded, so its title and owner
  // can be checked.
  query.AnswerFolder(QString());
  view.Browse();
  const auto asked = query.Asked();
  QCOMPARE(asked.size(), 1);
  QCOMPARE(asked[0].kind, ScriptedUserQuery::Kind::kChooseFolder);
  QCOMPARE(asked[0].text, QString("Select path to save repaired file(s)"));
  // The browser is owned by the window itself, not by the destination edit.
  QCOMPARE(asked[0].owner, static_cast<QWidget*>(&view));
}

// The destination's prompt is drawn in grey 158, lighter than the prompting
// edit's default, which stays as it is for other edits.
void DestinationTest::promptDrawnInItsOwnGrey() {
  CSalvorView view;
  view.resize(1280, 800);
  view.show();
  // The window must be shown and exposed before grab(), so the prompt text is really painted into
  // the edit.
  QVERIFY(QTest::qWaitForWindowExposed(&view));
  CXEditPrompt* edit = view.DestinationEdit();
  QVERIFY(edit->IsPrompting());
  // There must be room in the edit for the prompt text to be drawn.
  QVERIFY(edit->width() > 100);
  const QImage image = edit->grab().toImage().convertToFormat(QImage::Format_RGB32);
  int grey = 0;
  int defaultGrey = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor pixel(image.pixel(x, y));
      // Only exact colour matches count, so one pixel in grey 158 is enough to show that the
      // prompt uses it.
      if (pixel == QColor(158, 158, 158)) ++grey;
      if (pixel == CXEditPrompt::kPromptColour) ++defaultGrey;
    }
  }
  QVERIFY(grey > 0);
  // No pixel may show the default prompt colour, yet a fresh CXEditPrompt still reports that
  // default (119, 121, 118), so the lighter grey belongs to this edit alone.
  QCOMPARE(defaultGrey, 0);
  QCOMPARE(CXEditPrompt().GetPromptColour(), QColor(119, 121, 118));
}

QTEST_MAIN(DestinationTest)
#include "workspace_destination_test.moc"
