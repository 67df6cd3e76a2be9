/*
 * Builds and runs the main window. It holds the menu, toolbar and status bar, a floating logo, the
 * look menu, and invisible accelerators wired to the document. Each command lives once in
 * commands_ under its id, and the toolbar reuses the menu's actions. A 250 ms timer keeps the File
 * command states and the lock-key panes current. The window forwards commands to the workspace
 * view, routes menu prompts into status pane 0, and asks for confirmation before closing. The
 * constructor's build order matters, because later steps read members that earlier steps fill.
 */
#include "shell/main_frame.h"

#include <algorithm>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QSizeGrip>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "controls/app_message_box.h"
#include "controls/artwork.h"
#include "controls/link_opener.h"
#include "controls/splash_screen.h"
#include "engine/work_folder.h"
#include "shell/about_dlg.h"
#include "shell/app_looks.h"
#include "shell/app_settings.h"
#include "shell/frame_artwork.h"
#include "workspace/picture_box.h"
#include "workspace/repair_job.h"
#include "workspace/salvor_doc.h"
#include "workspace/salvor_view.h"
#include "workspace/save_job.h"

namespace keelmend {

namespace {

// One tick refreshes both the File command states and the lock-key panes.
constexpr int kIdleUpdateMs = 250;
constexpr int kLogoWidth = 245;
// PlaceLogo also uses this height to centre the logo vertically in the toolbar row.
constexpr int kLogoHeight = 50;
// Stored under kWorkspaceGroup; it holds the bytes from saveState().
const QString kBarStateKey = QStringLiteral("FrameState");

// Runs `what` with the wait cursor shown.
template <typename Fn>
void WithWaitCursor(Fn&& what) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  what();
  QApplication::restoreOverrideCursor();
}

}  // namespace

// CreateMenuBar must run before CreateToolBar, because the toolbar looks up its actions in
// commands_. ApplyLook needs toolbar_, logo_ and lookGroup_ to exist already. document_ must exist
// before CreateAccelerators and SetView, since both use it. RestoreBarState runs after the toolbar
// has its object name, which is how restoreState matches it.
CMainFrame::CMainFrame(FrameOptions options, QWidget* parent)
    : QMainWindow(parent), helpPlaces_(DefaultHelpPlaces()) {
  setObjectName(QStringLiteral("MainFrame"));
  setWindowTitle(kFrameCaption);
  setAccessibleName(kFrameCaption);
  setWindowIcon(ProgramIcon());
  setMinimumSize(kMinimumFrameWidth, kMinimumFrameHeight);
  {
    // The inner block ends this QSettings before ApplyLook opens its own.
    QSettings settings = OpenAppSettings();
    look_ = ReadApplicationLook(settings);
  }
  if (options.showSplash) ShowSplash();
  CreateMenuBar();
  CreateToolBar();
  CreateStatusBar();
  CreateLogo();
  // Besides styling, this writes the look back to the settings.
  ApplyLook(look_);
  RestoreBarState();

  document_ = new CSalvorDoc(this);
  CreateAccelerators();
  if (options.createWorkspace) SetView(new CSalvorView(this));

  idleUpdate_ = new QTimer(this);
  connect(idleUpdate_, &QTimer::timeout, this, &CMainFrame::UpdateCommandStates);
  connect(idleUpdate_, &QTimer::timeout, this, &CMainFrame::UpdateLockPanes);
  idleUpdate_->start(kIdleUpdateMs);
}

CMainFrame::~CMainFrame() = default;

CSalvorView* CMainFrame::View() const { return view_.data(); }

void CMainFrame::SetView(CSalvorView* view) {
  // view_ is a QPointer, so View() turns null once the view is destroyed. A null view still clears
  // the document's view but leaves the central widget in place.
  view_ = view;
  document_->SetView(view);
  if (view == nullptr) return;
  view->SetMainWindow(this);
  view->SetRepairJobStarter(&StartRepairJobThread);
  view->SetSaveJobStarter(&StartSaveJobThread);
  view->setAccessibleName(QStringLiteral("Workspace"));
  setCentralWidget(view);
  connect(view, &CSalvorView::statusTextChanged, this, &CMainFrame::SetStatusText);
  connect(view, &CSalvorView::exitRequested, this, &QWidget::close);
  // setCentralWidget stacks the view above the logo; PlaceLogo raises the logo again.
  PlaceLogo();
  UpdateCommandStates();
}

// Look ids are stored in commands_ as well, so Command(lookId) returns the look's menu item.
QAction* CMainFrame::Command(int id) const { return commands_.value(id, nullptr); }

QLabel* CMainFrame::StatusPane(int index) const {
  // An index outside 0..3 yields null instead of reading past the array.
  return index >= 0 && index < static_cast<int>(panes_.size())
             ? panes_[static_cast<std::size_t>(index)]
             : nullptr;
}

// --- building ---------------------------------------------------------------

void CMainFrame::ShowSplash() {
  auto* splash = new CSplashScreenEx;
  splash->CreateSplash(this);
  splash->SetSplashPicture(DrawSplashPicture(), kSplashKeyColour);
  splash->ShowSplash();
}

// The id is kept both in the action's data and in commands_. The icon shows only on the toolbar
// because menu icons are hidden. Callers connect the returned action's triggered signal.
QAction* CMainFrame::AddCommand(QMenu* menu, int id, const QString& text, const QString& prompt,
                                const QString& tip) {
  auto* action = new QAction(text, this);
  action->setData(id);
  action->setStatusTip(prompt);
  action->setToolTip(tip);
  action->setIcon(ToolbarIcon(id));
  action->setIconVisibleInMenu(false);
  menu->addAction(action);
  commands_.insert(id, action);
  return action;
}

void CMainFrame::CreateMenuBar() {
  QMenuBar* bar = menuBar();
  bar->setAccessibleName(QStringLiteral("Menu bar"));
  QMenu* file = bar->addMenu(QStringLiteral("&File"));
  file->setAccessibleName(QStringLiteral("File"));
  using namespace frame_command;
  // The text after the tab is only a label; these actions get no shortcut of their own.
  connect(AddCommand(file, kSelectFiles, QStringLiteral("&Select File(s)\tCtrl+N"),
                     QStringLiteral("Select .odb files(s)"), QStringLiteral("Select file(s)")),
          &QAction::triggered, this, &CMainFrame::OnSelectFiles);
  file->addSeparator();
  connect(AddCommand(file, kRemoveFiles, QStringLiteral("&Remove File(s)\tCtrl+O"),
                     QStringLiteral("Remove .odb files(s)"), QStringLiteral("Remove file(s)")),
          &QAction::triggered, this, &CMainFrame::OnRemoveFiles);
  connect(AddCommand(file, kRepairFiles, QStringLiteral("&Repair File(s)\tCtrl+S"),
                     QStringLiteral("Repair .odb files(s)"), QStringLiteral("Repair file(s)")),
          &QAction::triggered, this, &CMainFrame::OnRepairFiles);
  file->addSeparator();
  connect(AddCommand(file, kBrowse, QStringLiteral("Browse folder"),
                     QStringLiteral("Select location to save .odb file(s)"),
                     QStringLiteral("Browse Folder")),
          &QAction::triggered, this, &CMainFrame::OnBrowse);
  connect(AddCommand(file, kSave, QStringLiteral("Save file(s)"),
                     QStringLiteral("Save repaired .odb file(s)"), QStringLiteral("Save file(s)")),
          &QAction::triggered, this, &CMainFrame::OnSave);
  file->addSeparator();
  connect(AddCommand(file, kExit, QStringLiteral("E&xit"),
                     QStringLiteral("Quit the application; prompts to save documents"),
                     QStringLiteral("Exit")),
          &QAction::triggered, this, &QWidget::close);
  // Refreshing here keeps the menu from showing states up to one tick out of date.
  connect(file, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandStates);

  QMenu* view = bar->addMenu(QStringLiteral("&View"));
  view->setAccessibleName(QStringLiteral("View"));
  CreateLookMenu(view);

  QMenu* help = bar->addMenu(QStringLiteral("&Help"));
  help->setAccessibleName(QStringLiteral("Help"));
  connect(AddCommand(help, kAbout, QStringLiteral("&About VantrelWorks Keelmend"),
                     QStringLiteral("About VantrelWorks Keelmend"), QStringLiteral("About")),
          &QAction::triggered, this, &CMainFrame::OnAbout);
  help->addSeparator();
  connect(AddCommand(help, kHelp, QStringLiteral("Software Help"),
                     QStringLiteral("Help for VantrelWorks Keelmend"), QStringLiteral("Help")),
          &QAction::triggered, this, &CMainFrame::OnHelp);
  connect(AddCommand(help, kWebPage, QStringLiteral("Visit Software WebPage"),
                     QStringLiteral("Visit Software Page"), QStringLiteral("Visit Software Page")),
          &QAction::triggered, this, &CMainFrame::OnWebPage);
}

void CMainFrame::CreateLookMenu(QMenu* menu) {
  QMenu* looks = menu->addMenu(QStringLiteral("Application &Look"));
  looks->setAccessibleName(QStringLiteral("Application Look"));
  lookGroup_ = new QActionGroup(this);
  // ExclusiveOptional lets every item stay unchecked, which happens when the stored look id
  // matches no entry.
  lookGroup_->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  for (const AppLook& look : AllLooks()) {
    auto* action = new QAction(QString::fromUtf8(look.menuText), lookGroup_);
    action->setCheckable(true);
    action->setData(look.id);
    looks->addAction(action);
    // QHash::insert replaces any earlier entry, so a look id equal to a frame command id would
    // take over that command's slot.
    commands_.insert(look.id, action);
    const int id = look.id;
    connect(action, &QAction::triggered, this, [this, id] { ApplyLook(id); });
  }
}

void CMainFrame::CreateToolBar() {
  toolbar_ = new QToolBar(QStringLiteral("Standard"), this);
  toolbar_->setObjectName(QStringLiteral("StandardToolBar"));
  toolbar_->setAccessibleName(QStringLiteral("Standard"));
  toolbar_->setIconSize(QSize(48, 48));
  toolbar_->setMovable(false);  // no gripper
  toolbar_->setFloatable(false);
  toolbar_->setContextMenuPolicy(Qt::PreventContextMenu);
  for (const int id : kToolbarCommands) {
    // Each id here must already be registered by CreateMenuBar.
    QAction* action = Command(id);
    toolbar_->addAction(action);
    if (QWidget* button = toolbar_->widgetForAction(action)) {
      button->setAccessibleName(action->toolTip());
      // For example, Select File(s) gets the name ToolButton32773.
      button->setObjectName(QStringLiteral("ToolButton%1").arg(id));
    }
  }
  addToolBar(Qt::TopToolBarArea, toolbar_);
}

void CMainFrame::CreateStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setAccessibleName(QStringLiteral("Status bar"));
  bar->setSizeGripEnabled(true);
  for (QSizeGrip* grip : bar->findChildren<QSizeGrip*>())
    grip->setAccessibleName(QStringLiteral("Size grip"));
  panes_[0] = new QLabel(kIdleStatusText, bar);
  panes_[0]->setMinimumWidth(kStatusPaneWidth);
  panes_[0]->setAccessibleName(kIdleStatusText);
  panes_[0]->setAccessibleDescription(QStringLiteral("Status"));
  // Stretch 1 lets the message pane take the spare width, while the lock indicators stay at the
  // right.
  bar->addWidget(panes_[0], 1);
  const std::array<std::pair<const char*, const char*>, 3> indicators = {
      {{"CAP", "Caps Lock"}, {"NUM", "Num Lock"}, {"SCRL", "Scroll Lock"}}};
  for (std::size_t i = 0; i < indicators.size(); ++i) {
    auto* pane = new QLabel(QString::fromLatin1(indicators[i].first), bar);
    pane->setAccessibleName(QString::fromLatin1(indicators[i].second));
    pane->setAlignment(Qt::AlignCenter);
    // Each indicator is as wide as its label text plus 16 pixels.
    pane->setMinimumWidth(pane->fontMetrics().horizontalAdvance(pane->text()) + 16);
    // Greyed until the first reading of the lock keys.
    pane->setEnabled(false);
    bar->addPermanentWidget(pane);
    panes_[i + 1] = pane;
  }
  // Takes the first reading so the indicators do not stay greyed until the first tick.
  UpdateLockPanes();
}

void CMainFrame::SetLockKeyReader(LockKeyReader reader) {
  lockKeys_ = std::move(reader);
  UpdateLockPanes();
}

void CMainFrame::UpdateLockPanes() {
  // An empty reader falls back to the platform reading.
  const platform::LockKeyState keys = lockKeys_ ? lockKeys_() : platform::ReadLockKeyState();
  const std::array<std::optional<bool>, 3> states = {keys.capsLock, keys.numLock, keys.scrollLock};
  for (std::size_t i = 0; i < states.size(); ++i) {
    QLabel* pane = panes_[i + 1];
    // panes_ starts as nulls, so this also works if it is called before CreateStatusBar.
    if (pane == nullptr) continue;
    // An unknown state is greyed like an off key. For example, capsLock = nullopt gives a disabled
    // pane described as "State not known".
    const bool on = states[i].value_or(false);
    // Properties are set only when they change, so the 250 ms tick causes no repaints or
    // accessibility updates when nothing moves.
    if (pane->isEnabled() != on) pane->setEnabled(on);
    const QString said = !states[i] ? QStringLiteral("State not known")
                         : on       ? QStringLiteral("On")
                                    : QStringLiteral("Off");
    if (pane->accessibleDescription() != said) pane->setAccessibleDescription(said);
  }
}

void CMainFrame::CreateLogo() {
  // The logo is a child of the frame outside any layout; PlaceLogo sets its position.
  logo_ = new QLabel(this);
  logo_->setObjectName(QStringLiteral("Logo"));
  logo_->setProperty("controlId", frame_command::kLogo);
  logo_->setAccessibleName(kIdleStatusText);
  logo_->setAccessibleDescription(kMakerHomePage);
  logo_->setAlignment(Qt::AlignCenter);
  logo_->setCursor(Qt::PointingHandCursor);
  logo_->setMouseTracking(true);
  logo_->setAttribute(Qt::WA_TranslucentBackground);
  // The filter shows the status text on hover and opens the link on click.
  logo_->installEventFilter(this);
  logo_->resize(kLogoWidth, kLogoHeight);
  logo_->raise();
}

void CMainFrame::CreateAccelerators() {
  // Ctrl+N and Ctrl+O select files, Ctrl+S saves, through the document,
  // whatever the menu labels next to Remove and Repair say.
  const std::array<std::pair<QKeySequence, void (CSalvorDoc::*)()>, 3> keys = {{
      {QKeySequence(Qt::CTRL | Qt::Key_N), &CSalvorDoc::OnFileNew},
      {QKeySequence(Qt::CTRL | Qt::Key_O), &CSalvorDoc::OnFileOpen},
      {QKeySequence(Qt::CTRL | Qt::Key_S), &CSalvorDoc::OnFileSave},
  }};
  for (const auto& [key, slot] : keys) {
    // The actions are invisible, but WindowShortcut makes their keys work anywhere in this window.
    auto* action = new QAction(this);
    action->setShortcut(key);
    action->setShortcutContext(Qt::WindowShortcut);
    addAction(action);
    connect(action, &QAction::triggered, document_, slot);
  }
}

// --- looks --------------------------------------------------------------------

void CMainFrame::ApplyLook(int id) {
  WithWaitCursor([&] {
    // look_ is set first because ApplyBarStyle and CheckLookItem read it.
    look_ = id;
    ApplyLookToApplication(LookFor(id));
    ApplyBarStyle();
    CheckLookItem();
    update();
    // Every child is repainted so widgets that cached the old palette redraw.
    for (QWidget* child : findChildren<QWidget*>()) child->update();
    QSettings settings = OpenAppSettings();
    WriteApplicationLook(settings, id);
  });
}

void CMainFrame::ApplyBarStyle() {
  const QString sheet = BarStyleSheet(LookFor(look_));
  menuBar()->setStyleSheet(sheet);
  toolbar_->setStyleSheet(sheet);
  statusBar()->setStyleSheet(sheet);
  // Picks the logo variant by whether the bar text is light: lightness above 128 on a 0..255
  // scale. For example, 200 passes true.
  logo_->setPixmap(LogoPixmap(LookFor(look_).barText.lightness() > 128));
}

void CMainFrame::CheckLookItem() {
  for (QAction* action : lookGroup_->actions()) action->setChecked(action->data().toInt() == look_);
}

// --- command states and commands ---------------------------------------------

void CMainFrame::UpdateCommandStates() {
  CSalvorView* view = View();
  if (view == nullptr) return;
  using namespace frame_command;
  const bool select = view->IsSelectEnabled();
  const bool repair = view->IsRepairEnabled();
  const bool save = view->IsSaveEnabled();
  Command(kSelectFiles)->setEnabled(select);
  // Remove follows the repair flag, and Browse follows the save flag.
  Command(kRemoveFiles)->setEnabled(repair);
  Command(kRepairFiles)->setEnabled(repair);
  Command(kBrowse)->setEnabled(save);
  Command(kSave)->setEnabled(save);
}

bool CMainFrame::JobAlive() const {
  CSalvorView* view = View();
  return view != nullptr && view->State().Busy();
}

void CMainFrame::OnSelectFiles() {
  // The flag is checked again because this slot can also be called directly, not only through the
  // disabled action.
  if (CSalvorView* view = View(); view != nullptr && view->IsSelectEnabled()) view->SelectFiles();
}

void CMainFrame::OnRemoveFiles() {
  if (CSalvorView* view = View()) view->RemoveFiles();
}

void CMainFrame::OnRepairFiles() {
  if (CSalvorView* view = View()) view->StartRepair();
}

void CMainFrame::OnBrowse() {
  if (CSalvorView* view = View()) view->Browse();
}

void CMainFrame::OnSave() {
  if (CSalvorView* view = View(); view != nullptr && view->IsSaveEnabled()) view->StartSave();
}

bool CMainFrame::OnHelp() {
  const QString document = FindHelpDocument(helpPlaces_);
  if (document.isEmpty()) {
    AppMessageBox(nullptr, kHelpNotFoundText, kStyleNotice);
    return false;
  }
  OpenLinkTarget(document);  // a failure to open is not reported
  return true;
}

void CMainFrame::OnWebPage() {
  WithWaitCursor([] { OpenLinkTarget(kProductPage); });
}

void CMainFrame::OnAbout() {
  CAboutDlg about(this);
  about.exec();
}

void CMainFrame::SetStatusText(const QString& text) {
  panes_[0]->setText(text);
  // The label's name is what a reader says; an empty pane keeps its role's.
  panes_[0]->setAccessibleName(text.isEmpty() ? QStringLiteral("Status") : text);
  // repaint draws at once rather than waiting for the event loop.
  panes_[0]->repaint();
}

bool CMainFrame::event(QEvent* event) {
  if (event->type() != QEvent::StatusTip) return QMainWindow::event(event);
  const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
  if (!tip.isEmpty()) {
    // Only the first prompt saves the text. For example, with "Repairing" shown, hovering Save
    // then Exit still restores "Repairing" when the empty tip arrives.
    if (!prompting_) textBeforePrompt_ = panes_[0]->text();
    prompting_ = true;
    SetStatusText(tip);
  } else if (prompting_) {
    prompting_ = false;
    SetStatusText(textBeforePrompt_);
  }
  // Returning true keeps QMainWindow from showing the tip itself.
  return true;
}

// --- events -------------------------------------------------------------------

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
  if (watched == logo_) {
    switch (event->type()) {
      case QEvent::Enter:
      case QEvent::MouseMove: SetStatusText(logo_->accessibleName()); break;
      case QEvent::MouseButtonRelease:
        // Opening on release inside the rectangle lets a press that is dragged off the logo
        // cancel.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
            logo_->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint()))
          OpenLinkTarget(kMakerHomePage);
        break;
      default: break;
    }
  }
  // The event is never consumed, so the logo still gets it.
  return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  PlaceLogo();
}

void CMainFrame::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  PlaceLogo();
}

void CMainFrame::PlaceLogo() {
  if (logo_ == nullptr) return;
  // At the right end of the toolbar row; in a narrow window it gives way to
  // the buttons and runs off the right edge instead of covering them.
  int x = width() - 250;
  int y = 28;
  if (toolbar_ != nullptr && toolbar_->isVisible() && toolBarArea(toolbar_) == Qt::TopToolBarArea) {
    const QRect row = toolbar_->geometry();
    // Centres the logo in the row: a row at top 0 with height 70 gives y = 10. The default y of 28
    // applies when the toolbar is hidden or docked elsewhere.
    y = row.top() + (row.height() - kLogoHeight) / 2;
    if (const QList<QAction*> buttons = toolbar_->actions(); !buttons.isEmpty()) {
      if (QWidget* last = toolbar_->widgetForAction(buttons.last()))
        x = std::max(x, row.left() + last->geometry().right() + 12);
    }
  }
  logo_->setGeometry(x, y, kLogoWidth, kLogoHeight);
  logo_->raise();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // Refusing leaves the bar state unsaved and the timer running.
  if (!ConfirmClose()) {
    event->ignore();
    return;
  }
  StoreBarState();
  idleUpdate_->stop();
  event->accept();
}

bool CMainFrame::ConfirmClose() {
  // A minimised window is brought up maximised before any message box appears.
  if (isMinimized()) showMaximized();
  if (JobAlive()) {
    AppMessageBox(nullptr, kStopBeforeCloseText, kStyleNotice);
    return false;
  }
  // Any answer other than Yes keeps the window open.
  if (AppMessageBox(nullptr, kReallyExitText, kStyleQuestion) != kIdYes) return false;
  if (CSalvorView* view = View()) {
    // The panel lets go of the picture first, then the folders can go.
    view->ShowPreview(QString(), PreviewState::NoText);
    ClearWorkRoot();
  }
  return true;
}

void CMainFrame::RestoreBarState() {
  QSettings settings = OpenAppSettings();
  settings.beginGroup(kWorkspaceGroup);
  const QByteArray state = settings.value(kBarStateKey).toByteArray();
  settings.endGroup();
  // On a first run nothing is stored, so the default layout stays.
  if (!state.isEmpty()) restoreState(state);
}

void CMainFrame::StoreBarState() {
  QSettings settings = OpenAppSettings();
  settings.beginGroup(kWorkspaceGroup);
  settings.setValue(kBarStateKey, saveState());
  settings.endGroup();
}

}  // namespace keelmend
