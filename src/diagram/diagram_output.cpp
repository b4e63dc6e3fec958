// Printing, printer set-up, clipboard copy, text export and the comment focus of the diagram.
#include "diagram/diagram_output.h"

#include "diagram/diagram_output_text.h"
#include "diagram/diagram_window.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRadioButton>

#include <algorithm>
#include <span>

// The hooks are a function-local static, so they are built on the first call and live until the
// program ends. Callers get a reference to that one object, so a hook set through it is seen by
// everyone who calls later.
ScopeOutputHooks& ScopeOutput()
{
    static ScopeOutputHooks hooks;
    return hooks;
}

// Gathers the diagram's arrays and display options into one column description, formats it as rows
// and writes them. Without point arrays it returns kNoPointArrays before the file is touched;
// otherwise the writer's result is passed on unchanged.
int SaveAsText(const TDiagramm& diagram, const std::string& fileName, const std::string& separator)
{
    if (!diagram.HasPointArrays())
        return kNoPointArrays;
    const TDiagramOptions& o = diagram.Options();
    DiagramTextColumns c;
    // The spans copy nothing: they look straight into the diagram's arrays, so these must stay in
    // place and hold kDiagramPoints values each until the rows are formatted.
    c.x = std::span<const float>(diagram.XValues(), kDiagramPoints);
    c.curve1 = std::span<const float>(diagram.Curve1(), kDiagramPoints);
    c.curve2 = std::span<const float>(diagram.Curve2(), kDiagramPoints);
    c.curve3 = std::span<const float>(diagram.Curve3(), kDiagramPoints);
    // Keeps the count within the spans' length: -5 becomes 0, and anything above kDiagramPoints is
    // cut to it.
    c.pointCount = std::clamp(diagram.PointCount(), 0, kDiagramPoints);
    diagram.GetXRange(c.xMin, c.xMax);
    c.showCurve1 = o.ShowCurve1;
    c.showCurve2 = o.ShowCurve2;
    // Both peak options and the difference mode share the third curve, so any one of them is
    // enough to bring its column in.
    c.showCurve3 = o.PeakK1 || o.PeakK2 || o.DiffMode != 0;
    return WriteDiagramTextFile(fileName, FormatDiagramTextRows(c, separator));
}

namespace {

PrinterFacts FactsOf(QPrinter& printer)
{
    PrinterFacts f;
    QString name = printer.printerName();
    if (name.isEmpty())
        name = printer.outputFileName();  // printing to a file
    f.name = name.toStdString();
    f.numColors = printer.colorCount();
    f.bitsPerPixel = printer.depth();
    // QPrinter gives its depth as one total, which goes into bitsPerPixel, so the plane count
    // stays 1.
    f.planes = 1;
    return f;
}

// A PDF printout needs a file; a missing name or a folder gets "zorvatone.pdf".
void EnsureOutputFile(QPrinter& printer)
{
    // Only a non-PDF printer that has a name leaves here. One without a name goes on to the checks
    // below, even in native format.
    if (printer.outputFormat() != QPrinter::PdfFormat && !printer.printerName().isEmpty())
        return;
    QString name = printer.outputFileName();
    if (printer.outputFormat() == QPrinter::NativeFormat && name.isEmpty())
        return;  // a native printer without a file
    if (name.isEmpty())
        name = QDir::home().filePath(QStringLiteral("zorvatone.pdf"));
    else if (name.endsWith(QLatin1Char('/')) || QFileInfo(name).isDir())
        name = QDir(name).filePath(QStringLiteral("zorvatone.pdf"));
    printer.setOutputFileName(name);
}

}  // namespace

PrintResult PrintDiagramOn(TDiagramm& diagram, QPrinter& printer, const FeatureLogSink& log,
                           PrintPageGeometry* geometry)
{
    // Must come before the painter begins, since the output file can't be changed during a print
    // job, and before FactsOf, which falls back to this file name.
    EnsureOutputFile(printer);
    // The geometry counts from the sheet's corner, so the picture lands at the same place on
    // every printer whatever its unprintable border.
    printer.setFullPage(true);
    const int dpi = printer.resolution();
    // The whole sheet in printer dots, already turned for the orientation: Letter at 600 dpi is
    // 5100 by 6600 upright and 6600 by 5100 in landscape.
    const QRect page = printer.pageLayout().fullRectPixels(dpi);
    const bool landscape = printer.pageLayout().orientation() == QPageLayout::Landscape;
    const PrintPageGeometry g = ComputePrintPageGeometry(dpi, page.width(), page.height(), landscape);
    // Filled in before the checks below, so the caller gets the geometry even when printing then
    // fails.
    if (geometry)
        *geometry = g;
    if (log)
        for (const std::string& line : PrinterInfoLines(FactsOf(printer), g))
            log(line);

    // An empty layout ends here, before a painter has opened a print job.
    if (g.bitmapWidth <= 0 || g.bitmapHeight <= 0 || g.fontSize <= 0)
        return PrintResult::LayoutFailed;
    // The print bitmap is laid out for a quarter of the picture size and drawn 4 times enlarged;
    // the screen layout is restored afterwards.
    const QImage picture =
        diagram.RenderToImage(QSize(g.bitmapWidth, g.bitmapHeight), g.fontSize, true, 1.0);
    if (picture.isNull())
        return PrintResult::LayoutFailed;

    printer.setDocName(QStringLiteral("Zorvatone V1.4 "));
    QPainter painter;
    if (!painter.begin(&printer))
        return PrintResult::PrinterFailed;
    // Without smoothing each picture pixel becomes a sharp 4 by 4 block of dots; interpolation
    // would blur thin lines and small text.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // The logical size leaves out the image's device pixel ratio, so the size on paper doesn't
    // depend on it: 300 logical pixels always cover 1200 dots.
    const QSize logical = picture.deviceIndependentSize().toSize();
    painter.drawImage(QRect(g.x0, g.y0, 4 * logical.width(), 4 * logical.height()), picture);
    // Ending the painter finishes the job, so a failure at this late point is reported too.
    return painter.end() ? PrintResult::Printed : PrintResult::PrinterFailed;
}

// Lets the user choose the printer, then prints through PrintDiagramOn. Only PrinterFailed brings
// up a message, and only if a text was given; a cancelled dialog or a failed layout is told by the
// result alone.
PrintResult FilePrint(TDiagramm& diagram, QPrinter& printer, QWidget* parent,
                      const FeatureLogSink& log, const QString& printerFailedText)
{
    // Without any printer the dialog prints to a PDF file; give it a name to offer.
    if (QPrinterInfo::availablePrinters().isEmpty() && printer.outputFileName().isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        EnsureOutputFile(printer);
    }
    QPrintDialog dialog(&printer, parent);
    dialog.setObjectName(QStringLiteral("PrintDialog"));
    if (dialog.exec() != QDialog::Accepted)
        return PrintResult::Cancelled;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const PrintResult result = PrintDiagramOn(diagram, printer, log);
    // Override cursors are stacked, so each set needs its restore. It's done before the message
    // box, which would otherwise show the wait cursor.
    QGuiApplication::restoreOverrideCursor();
    if (result == PrintResult::PrinterFailed && !printerFailedText.isEmpty()) {
        const QString target = printer.outputFileName().isEmpty() ? printer.printerName()
                                                                  : printer.outputFileName();
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Zorvatone"),
                        printerFailedText + target, QMessageBox::Ok, parent);
        box.setObjectName(QStringLiteral("PrintErrorBox"));
        box.exec();
    }
    return result;
}

// Returns true only if the user accepted. In the file branch the printer is changed after
// acceptance, so cancelling leaves it as it was.
bool FilePrintSetup(QPrinter& printer, QWidget* parent, const QString& title)
{
    if (printer.outputFormat() == QPrinter::NativeFormat) {
        QPageSetupDialog dialog(&printer, parent);
        dialog.setObjectName(QStringLiteral("PrintSetupDialog"));
        return dialog.exec() == QDialog::Accepted;
    }
    // Printing to a file (no printer installed): the platform's set-up dialog serves native
    // printers only, so paper and orientation are chosen here. Its words are those of Qt's own
    // page set-up, so they follow the interface language as Qt's dialogs do.
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("PrintSetupDialog"));
    dialog.setWindowTitle(title);
    auto* paper = new QComboBox(&dialog);
    paper->setObjectName(QStringLiteral("PaperSize"));
    const QPageSize::PageSizeId sizes[] = {QPageSize::A4, QPageSize::A3, QPageSize::A5,
                                           QPageSize::Letter, QPageSize::Legal};
    // The size id travels as item data, so reading the choice back doesn't depend on the displayed
    // name.
    for (QPageSize::PageSizeId id : sizes)
        paper->addItem(QPageSize::name(id), int(id));
    // A size missing from the list gives -1 and preselects the first entry, A4.
    const int current = paper->findData(int(printer.pageLayout().pageSize().id()));
    paper->setCurrentIndex(current < 0 ? 0 : current);
    // The two radio buttons exclude each other because they share the dialog as parent; no button
    // group is needed.
    auto* portrait = new QRadioButton(QCoreApplication::translate("QPageSetupWidget", "Portrait"), &dialog);
    portrait->setObjectName(QStringLiteral("Portrait"));
    auto* landscape = new QRadioButton(QCoreApplication::translate("QPageSetupWidget", "Landscape"), &dialog);
    landscape->setObjectName(QStringLiteral("Landscape"));
    (printer.pageLayout().orientation() == QPageLayout::Landscape ? landscape : portrait)
        ->setChecked(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QFormLayout(&dialog);
    layout->addRow(QCoreApplication::translate("QPageSetupWidget", "Paper"), paper);
    layout->addRow(QString(), portrait);
    layout->addRow(QString(), landscape);
    layout->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    printer.setPageSize(QPageSize(QPageSize::PageSizeId(paper->currentData().toInt())));
    printer.setPageOrientation(landscape->isChecked() ? QPageLayout::Landscape
                                                      : QPageLayout::Portrait);
    return true;
}

bool CopyDiagramToClipboard(TDiagramm& diagram)
{
    diagram.raise();
    const QImage picture = diagram.OutputPicture();
    diagram.update();
    // A null picture leaves the clipboard's present content alone.
    if (picture.isNull())
        return false;
    QGuiApplication::clipboard()->setImage(picture);
    return true;
}

void FocusDiagramComment(TDiagramm& diagram)
{
    // Without a comment field nothing happens, and the window isn't raised either.
    if (QLineEdit* comment = diagram.CommentEdit()) {
        diagram.raise();
        // The field receives keystrokes only while its window is active, so activation goes with
        // setting the focus.
        diagram.activateWindow();
        comment->setFocus(Qt::ShortcutFocusReason);
    }
}

// Returns -1 when the user cancels, 0 on success, and otherwise the code from save, after showing
// an error box that names the file.
int SaveValuesAsText(QFileDialog& dialog, const std::function<int(const std::string&)>& save,
                     const QString& notCreatedSuffix, const QString& errorTitle, QWidget* parent)
{
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Added only when the typed name has no suffix: "values" becomes "values.txt", while
    // "values.dat" stays.
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    dialog.setNameFilter(QStringLiteral("Text File (*.txt)"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return -1;
    const QString fileName = dialog.selectedFiles().constFirst();
    // An empty save function counts as 0, so no error box appears.
    const int r = save ? save(fileName.toStdString()) : 0;
    if (r != 0) {
        QMessageBox box(QMessageBox::Critical, errorTitle, fileName + notCreatedSuffix,
                        QMessageBox::Ok, parent);
        box.setObjectName(QStringLiteral("TextFileErrorBox"));
        box.exec();
    }
    return r;
}
