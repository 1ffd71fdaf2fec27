#pragma once
// TFrmPrintDesigner "设计": edits one template file. Bands stacked on a
// canvas with their objects (click to select, drag to move, snapped to the
// grid), a property panel for page, band and object, pickers that insert
// data sets' fields, variables and functions into a text, a live preview
// over the calling window's data sets, undo and redo. Expressions that
// would show empty (unknown function or name, bad syntax) are listed.
#include "PrintEngine.h"
#include "rights/RightsBaseDialog.h"

#include <QRectF>
#include <functional>

class DesignCanvas;
class PrintPreview;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QUndoStack;

class TFrmPrintDesigner : public TRightsBaseDialog {
    Q_OBJECT
public:
    // setup: the print window's engine (data sets, variables) for pickers and preview.
    TFrmPrintDesigner(const QString& path, const Print::PrintEngine& setup, QWidget* owner = nullptr);
    ~TFrmPrintDesigner() override;

    const QString& path() const { return m_path; }
    const Print::PrintTemplate& current() const { return m_t; }
    // Replaces the whole template as one undoable step.
    void setCurrent(const Print::PrintTemplate& t);

    // Writes the file; reports what would show empty. False when it could not be written.
    bool Save();
    QStringList problems() const { return m_problems; }
    bool modified() const;

    int selectedBand() const { return m_band; }
    int selectedObject() const { return m_object; }
    Print::PrintObject* selected();
    void select(int band, int object = -1);

    void addBand(Print::BandKind kind);
    void removeBand();
    void addObject(Print::ObjectKind kind);
    void removeObject();
    // Moves the selected object, snapped to the grid when snapping is on.
    void moveSelectedTo(double x, double y);
    double snap(double mm) const;
    // Puts text at the cursor of the object's text box (pickers).
    void insertIntoText(const QString& text);
    bool loadImage(const QString& file);
    // The design area, and where an object is drawn on it (pixels).
    QWidget* canvasWidget() const;
    QRectF objectOnCanvas(int band, int object) const;

    QUndoStack* undoStack = nullptr;
    PrintPreview* preview = nullptr;
    DesignCanvas* canvas = nullptr;
    QLabel* lblProblems = nullptr;

    // toolbar
    QComboBox* cbNewBand = nullptr;
    QPushButton *btnAddBand = nullptr, *btnDelBand = nullptr, *btnText = nullptr, *btnLine = nullptr,
                *btnRect = nullptr, *btnImage = nullptr, *btnDelete = nullptr, *btnUndo = nullptr,
                *btnRedo = nullptr, *btnSave = nullptr, *btnClose = nullptr;
    QCheckBox* chkSnap = nullptr;
    QDoubleSpinBox* spGrid = nullptr;
    // page
    QComboBox* cbPaper = nullptr;
    QDoubleSpinBox *spPageW = nullptr, *spPageH = nullptr, *spMarginL = nullptr, *spMarginT = nullptr,
                   *spMarginR = nullptr, *spMarginB = nullptr;
    // band
    QGroupBox* grpBand = nullptr;
    QLabel* lblBandKind = nullptr;
    QDoubleSpinBox* spBandH = nullptr;
    QComboBox* cbBandSource = nullptr;
    // object
    QGroupBox* grpObject = nullptr;
    QDoubleSpinBox *spX = nullptr, *spY = nullptr, *spW = nullptr, *spH = nullptr, *spFontSize = nullptr,
                   *spLineWidth = nullptr;
    QPlainTextEdit* edtText = nullptr;
    QLineEdit* edtFont = nullptr;
    QCheckBox *chkBold = nullptr, *chkItalic = nullptr, *chkUnderline = nullptr, *chkWrap = nullptr;
    QCheckBox *chkFrameL = nullptr, *chkFrameT = nullptr, *chkFrameR = nullptr, *chkFrameB = nullptr;
    QComboBox *cbAlign = nullptr, *cbVAlign = nullptr, *cbFormat = nullptr;
    QPushButton* btnLoadImage = nullptr;
    // pickers
    QComboBox *cbSource = nullptr, *cbField = nullptr, *cbVariable = nullptr, *cbFunction = nullptr;
    QPushButton *btnInsertField = nullptr, *btnInsertVar = nullptr, *btnInsertFunc = nullptr;

protected:
    void reject() override;

private:
    friend class DesignCanvas;
    friend class TemplateSnapshot;
    // One undoable edit; consecutive edits with the same key merge into one step.
    void edit(const QString& key, const std::function<void(Print::PrintTemplate&)>& change);
    void applyState(const Print::PrintTemplate& t);
    void refresh();
    void refreshPanel();
    void refreshPreview();
    void buildPanel(class QVBoxLayout* side);
    void connectPanel();
    QString objectKey(const char* property) const;

    QString m_path;
    Print::PrintEngine m_engine;
    Print::PrintTemplate m_t;
    int m_band = -1;
    int m_object = -1;
    bool m_updating = false;
    QStringList m_problems;
};
