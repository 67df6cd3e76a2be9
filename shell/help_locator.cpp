/*
 * Builds the list of places where help may be found and chooses which document the Help command
 * opens. A .chm file next to the program wins only when the desktop has a viewer for it. Otherwise
 * the first user guide found in guideDirs is used, and the .chm file is the last resort.
 */
#include "shell/help_locator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace keelmend {

namespace {

bool IsFile(const QString& path) { return QFileInfo(path).isFile(); }

}  // namespace

HelpPlaces HelpPlacesFor(const QString& programDir) {
  HelpPlaces places;
  places.programDir = programDir;
  const QDir program(places.programDir);
  places.guideDirs << places.programDir
                   << QDir::cleanPath(program.filePath(QStringLiteral("../share/doc/keelmend")));
#ifdef KEELMEND_INSTALL_DOCS_DIR
  places.guideDirs << QStringLiteral(KEELMEND_INSTALL_DOCS_DIR);
#endif
#ifdef KEELMEND_SOURCE_DOCS_DIR
  places.guideDirs << QStringLiteral(KEELMEND_SOURCE_DOCS_DIR);
#endif
  // An identical path listed twice is probed only once and keeps its first position. Paths that
  // differ in spelling but name the same folder stay separate.
  places.guideDirs.removeDuplicates();
#ifdef Q_OS_WIN
  places.chmViewer = true;
#endif
  return places;
}

HelpPlaces DefaultHelpPlaces() { return HelpPlacesFor(QCoreApplication::applicationDirPath()); }

QString FindHelpDocument(const HelpPlaces& places) {
  const QString chm =
      places.programDir.isEmpty() ? QString() : QDir(places.programDir).filePath(kHelpFileName);
  // With an empty programDir there is no .chm candidate, so the result can only be a guide or an
  // empty string.
  const bool haveChm = !chm.isEmpty() && IsFile(chm);
  if (haveChm && places.chmViewer) return chm;
  for (const QString& dir : places.guideDirs) {
    if (dir.isEmpty()) continue;
    const QString guide = QDir(dir).filePath(kUserGuideFileName);
    if (IsFile(guide)) return QFileInfo(guide).absoluteFilePath();
  }
  return haveChm ? chm : QString();
}

}  // namespace keelmend
