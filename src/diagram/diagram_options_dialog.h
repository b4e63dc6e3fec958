// The diagram options dialog: a modeless window beside the diagram that edits a copy of the
// diagram's options record (colours, ranges, log axis, y step, text separator, cursor mode, peak
// hold and difference curve) and tells the diagram after every accepted change.
#pragma once

#include "diagram/diagram_options.h"

#include <QDialog>
#include <QPointer>
#include <QString>

class QButtonGroup;
class QCheckBox;
class QColorDialog;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TDiagramm;

class Tdiadlg : public QDialog {
    Q_OBJECT
public:
    explicit Tdiadlg(QWidget* parent = nullptr);

    // Where UM_DIAGRAMCHANGED goes (the diagram window); nothing is posted while it is null.
    void SetDiagramTarget(QObject* target) { target_ = target; }

    // Takes record as the dialog's own and shows it in the controls. The shown values are then
    // taken as if typed (so the y values come back rounded to 3 decimals) and posted once.
    void LoadOptions(const TDiagramOptions& record);
    // Hands the dialog's record over. The one-shot peak reset request goes with it: the
    // dialog's copy forgets it, so a later, unrelated change does not reset the peak again.
    void GetOptions(TDiagramOptions& record);
    TDiagramOptions GetOptions();
    // The dialog's record as it stands (nothing consumed).
    const TDiagramOptions& Record() const { return record_; }

    void SetLanguage(char letter);  // 'D' or 'E'; anything else changes nothing

    // Handlers of the design.
    void Button1Click();  // ColDia
    void Button2Click();  // ColGrid
    void Button3Click();  // ColLine1
    void Button4Click();  // ColMargin
    void Button5Click();  // ColLine2
    void Button6Click();  // ColLine3
    void coldefaultClick();
    void LogDiaClick();
    void Edit1Change();  // x min
    void Edit2Change();  // x max
    void Edit3Change();  // y min
    void Edit4Change();  // y max
    void CheckBox1Click();
    void Edit5Change();  // y step
    void Edit6Change();  // separator
    void MessVonClick();
    void CheckBox2Click();
    void CheckBox3Click();
    void Button7Click();
    void ComboBox1Change();
    void CloseButClick();
    void BitBtn1Click();

    QColorDialog* ColorDialog1() const { return ColorDialog1_; }

private:
    void BuildControls();
    void Post();
    bool RunColourDialog(ColorRef& field);
    void ShowSwatches();
    void ShowCheckBoxColours();
    void FillDiffList(const char* const items[4]);

    TDiagramOptions record_;
    QPointer<QObject> target_;
    bool loading_ = false;

    QFrame *Shape1_, *Shape2_, *Shape3_, *Shape4_, *Shape5_, *Shape6_;
    QPushButton *Button1_, *Button2_, *Button3_, *Button4_, *Button5_, *Button6_;
    QLabel *Label1_, *Label2_, *Label3_, *Label4_, *Label5_, *Label15_;
    QPushButton* coldefault_;
    QCheckBox* LogDia_;
    QLabel *Label8_, *Label9_;
    QLineEdit *Edit1_, *Edit2_, *Edit3_, *Edit4_, *Edit5_, *Edit6_;
    QCheckBox* CheckBox1_;
    QGroupBox* MessVon_;
    QButtonGroup* MessVonGroup_;
    QRadioButton* MessVonItems_[3];
    QGroupBox* PeakGroup_;
    QCheckBox *CheckBox2_, *CheckBox3_;
    QPushButton* Button7_;
    QComboBox* ComboBox1_;
    QPushButton* CloseBut_;
    QPushButton* BitBtn1_;
    QColorDialog* ColorDialog1_;
};

// Joins the dialog and the diagram: the diagram's right-button request loads and shows the
// dialog, its own range changes reload it, and UM_DIAGRAMCHANGED takes the dialog's record.
void ConnectOptionsDialog(TDiagramm& diagram, Tdiadlg& dialog);

// The one options dialog of the program run (nullptr before it is created); set by its creator.
Tdiadlg* Diadlg();
void SetDiadlg(Tdiadlg* dialog);
