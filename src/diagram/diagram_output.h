// The diagram's ways out of the program: printing (print dialog, page geometry, the printer
// information block of the feature log), printer set-up, the clipboard picture, the text export
// with its save dialog and error box, and focusing the comment line.
#pragma once

#include "diagram/diagram_output_page.h"

#include <QString>

#include <functional>
#include <string>

class QFileDialog;
class QPrinter;
class QWidget;
class TDiagramm;

// Receives the lines printing adds to the feature log (the audio layer owns the log; the wiring
// connects it). An empty sink drops them.
using FeatureLogSink = std::function<void(const std::string& line)>;

// The oscilloscope's part of the File and Edit handlers, filled when the oscilloscope is built.
// While a member is empty its handler does nothing on the oscilloscope tab.
struct ScopeOutputHooks {
    std::function<void()> CopyPicture;  // put the oscilloscope picture on the clipboard
    // Save the oscilloscope values; 0 or an error code.
    std::function<int(const std::string& fileName, const std::string& separator)> SaveScopeText;
};
ScopeOutputHooks& ScopeOutput();

// Text export of the diagram: 0 on success, kNoPointArrays (1000) when the diagram has no point
// arrays, else the system's code of the first I/O error. separator is the options' setting.
int SaveAsText(const TDiagramm& diagram, const std::string& fileName, const std::string& separator);

enum class PrintResult {
    Printed,
    Cancelled,      // the print dialog was cancelled
    LayoutFailed,   // the page is too small or a range makes the layout fail: nothing printed
    PrinterFailed,  // the printer (or the output file) could not be opened
};

// Prints the diagram on printer without a dialog: the upper half of a portrait page, or the
// landscape page less 2/3 inch at top and bottom. The printer's page is taken as a whole (its
// corner is the origin). Appends the printer information to log. Printing to a file without a
// file name, or naming a folder, writes "zorvatone.pdf" (in the home folder, or that folder).
// geometry, when given, receives the page values used.
PrintResult PrintDiagramOn(TDiagramm& diagram, QPrinter& printer, const FeatureLogSink& log,
                           PrintPageGeometry* geometry = nullptr);

// FilePrint: the print dialog ("PrintDialog"), then PrintDiagramOn with the hourglass cursor.
// When no printer exists the dialog offers the PDF file. A printer that cannot be opened shows
// a warning box ("PrintErrorBox": printerFailedText and the printer or file name) unless
// printerFailedText is empty.
PrintResult FilePrint(TDiagramm& diagram, QPrinter& printer, QWidget* parent,
                      const FeatureLogSink& log, const QString& printerFailedText = QString());

// FilePrintSetup: the page set-up dialog ("PrintSetupDialog"); its choices apply to the next
// print. True when it was confirmed. The title is that of the set-up made here when no printer
// exists (the caller's menu item in the interface language).
bool FilePrintSetup(QPrinter& printer, QWidget* parent,
                    const QString& title = QStringLiteral("Printer Setup"));

// EditCut on the diagram: brings the window to the front, puts the rendered picture with comment
// and status text (no cursor) on the clipboard, repaints the window. False when nothing could be
// rendered.
bool CopyDiagramToClipboard(TDiagramm& diagram);

// Kommentar: the keyboard focus goes into the diagram's comment line.
void FocusDiagramComment(TDiagramm& diagram);

// SpeichernalsText: runs dialog (default suffix "txt", filter "Text File (*.txt)"); when it is
// confirmed, save(fileName) gives the result; a non-zero result shows an error box
// ("TextFileErrorBox", OK) with the file name followed by notCreatedSuffix. Returns the result,
// or -1 when the dialog was cancelled.
int SaveValuesAsText(QFileDialog& dialog, const std::function<int(const std::string&)>& save,
                     const QString& notCreatedSuffix, const QString& errorTitle, QWidget* parent);
