// What the program's self-drawn controls tell a screen reader.
//
// The progress bar, the preview panel and the hyperlink paint themselves, so
// Qt's stock accessibility sees only a generic widget. The interfaces here
// give them what a screen reader needs:
//   - a control that paints a text (AccessibleReadout) exposes that text as
//     its accessible text (Qt's text interface) and as its description,
//     keeping its accessible name as the label of what it is;
//   - a progress bar (CEstProgressCtrl) is a progress bar with a value
//     (minimum 0, maximum the upper bound, current the position including
//     the share of the step in hand);
//   - a hyperlink (CHyperLink) is a link whose press action opens its target
//     and whose description is the target;
//   - a rich-text QLabel whose property kLinksAsChildren is true has one
//     child link per link of its text (name the link's text, description its
//     target); pressing one emits the label's linkActivated as a click does.
// The interfaces are installed with the first control that needs them.
#pragma once

#include <QString>

class QWidget;

namespace keelmend {

// The dynamic property that makes a QLabel's links readable children. Set it
// before the label's text: Qt keeps the interface it first made for a widget.
inline constexpr const char* kLinksAsChildren = "linksAsAccessibleChildren";

// Mixed into a widget that paints a text a reader must be able to read.
class AccessibleReadout {
 public:
  virtual ~AccessibleReadout() = default;
  // The text the control shows now (empty when it shows none).
  virtual QString ReadoutText() const = 0;
};

// Installs the program's accessibility factory once; later calls do nothing.
void InstallAccessibleInterfaces();

// Tells assistive technology that `widget`'s readout went from `before` to
// `after` (a description change and a text update). Window thread only;
// nothing happens when both are equal or no reader is listening.
void AnnounceReadoutChange(QWidget* widget, const QString& before, const QString& after);

// Tells assistive technology that a value-bearing control now holds `value`.
void AnnounceValueChange(QWidget* widget, double value);

}  // namespace keelmend
