/*
 * Edits one print template on a millimetre canvas, with a property panel and a live preview. The
 * shared state is the template m_t and the selection m_band/m_object. Toolbar and panel changes go
 * through edit(), which pushes a before/after snapshot on undoStack; the push itself runs redo(),
 * and applyState() then replaces m_t and refreshes canvas, panel and preview. A mouse drag instead
 * moves the object in m_t directly and pushes its snapshot on release. The selection is not in the
 * undo history, so applyState() fits it to the restored template.
 */
#include "FrmPrintDesigner.h"

#include "DeskApplication.h"
#include "PrintPreview.h"
#include "QuoletPublic.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QUndoCommand>
#include <QUndoStack>
#include <QVBoxLayout>

using namespace Print;

// ------------------------------------------------------------------ undo

class TemplateSnapshot : public QUndoCommand {
public:
    // QUndoStack offers a new command to mergeWith() when its id equals that of the command before
    // it and is not -1, so another command class on this stack would need a different number.
    static constexpr int MergeId = 0x5045;

    // Both sides are whole templates rather than differences, so undo needs no knowledge of what
    // the change was. The key names the edited property and decides what may merge; an empty key
    // marks a step that stands alone.
    TemplateSnapshot(TFrmPrintDesigner* d, PrintTemplate before, PrintTemplate after, QString key)
        : m_d(d), m_before(std::move(before)), m_after(std::move(after)), m_key(std::move(key))
    {
        setText(m_key);
    }
    void undo() override { m_d->applyState(m_before); }
    // QUndoStack::push() calls this at once, so pushing a snapshot is also what first applies the
    // change.
    void redo() override { m_d->applyState(m_after); }
    // An id of -1 tells Qt not to try a merge, which keeps steps such as adding a band or dropping
    // an object separate.
    int id() const override { return m_key.isEmpty() ? -1 : MergeId; }
    // Joins successive changes of one property into one step: x going 1, 2, 3 under the key
    // "0/1/x" ends as a single command with 1 before and 3 after, and one undo returns to 1. The
    // older command keeps its m_before and takes the newer m_after; Qt deletes the newer command
    // when this returns true.
    bool mergeWith(const QUndoCommand* other) override
    {
        // The cast relies on MergeId being used by this class alone, since Qt has compared nothing
        // but the ids.
        const auto* o = static_cast<const TemplateSnapshot*>(other);
        if (o->m_key != m_key)
            return false;
        m_after = o->m_after;
        return true;
    }

private:
    TFrmPrintDesigner* m_d;
    PrintTemplate m_before, m_after;
    QString m_key;
};

// ------------------------------------------------------------------ canvas

class DesignCanvas : public QWidget {
public:
    static constexpr double Scale = 4.0;   // pixels per millimetre
    static constexpr int Strip = 18;       // band caption strip above each band

    explicit DesignCanvas(TFrmPrintDesigner* d) : QWidget(d), m_d(d)
    {
        setObjectName(QStringLiteral("DesignCanvas"));
        // Without tracking, move events arrive only while a button is held, which is all that
        // dragging needs.
        setMouseTracking(false);
    }

    // Top of band i's area (below its caption strip), in pixels.
    int bandTop(int i) const
    {
        // Starts 4 pixels down; each earlier band adds its strip, its height cut to whole pixels
        // and a gap of 4. With a first band of 10 mm, bandTop(0) is 4 + 18 = 22 and bandTop(1) is
        // 4 + 18 + 40 + 4 + 18 = 84. Painting, hit testing and relayout all build on this sum, so
        // they agree on where a band lies.
        int y = 4;
        for (int b = 0; b < i; ++b)
            y += Strip + int(m_d->m_t.bands[std::size_t(b)].height * Scale) + 4;
        return y + Strip;
    }
    // The x of an object counts from the left margin, not from the paper's edge: a margin of 10 mm
    // puts x = 0 at pixel 50, the page itself starting at pixel 10.
    int left() const { return 10 + int(m_d->m_t.marginLeft * Scale); }

    // Has to run after a change of page width, band count or band height. The scroll area resizes
    // the canvas to its viewport but not below this minimum, so the minimum is what makes scroll
    // bars appear. A page 210 mm wide gives 210 * 4 + 20 = 860 pixels; a template without bands
    // gets a height of 40.
    void relayout()
    {
        const auto& t = m_d->m_t;
        const int n = int(t.bands.size());
        const int h = n ? bandTop(n - 1) + int(t.bands.back().height * Scale) + 10 : 40;
        setMinimumSize(int(t.pageWidth * Scale) + 20, h);
        update();
    }

    QRectF objectRect(int band, const PrintObject& o) const
    {
        return QRectF(left() + o.x * Scale, bandTop(band) + o.y * Scale, std::max(o.w * Scale, 3.0),
                      std::max(o.h * Scale, 3.0));
    }

    // (band, object) under a point; object -1 for the band itself; band -1 for nothing.
    std::pair<int, int> hit(QPoint p) const
    {
        const auto& t = m_d->m_t;
        // Bands are tried from the top, and the objects of a band before its own area. An object
        // hanging over into the next band is therefore found before that next band is.
        for (int b = 0; b < int(t.bands.size()); ++b) {
            const auto& band = t.bands[std::size_t(b)];
            // Runs backwards because painting runs forwards: where objects overlap, the one drawn
            // last lies on top and has to be the one picked. The 2 extra pixels on each side ease
            // hitting thin lines.
            for (int o = int(band.objects.size()) - 1; o >= 0; --o)
                if (objectRect(b, band.objects[std::size_t(o)]).adjusted(-2, -2, 2, 2).contains(p))
                    return {b, o};
            // Covers the caption strip and the body over the full widget width, so a click beside
            // the page still picks the band. The 4-pixel gap between bands belongs to neither of
            // them.
            const QRect area(0, bandTop(b) - Strip, width(), Strip + int(band.height * Scale));
            if (area.contains(p))
                return {b, -1};
        }
        return {-1, -1};
    }

protected:
    // Draws the template as stored, with placeholders as raw text; filled-in data is the preview's
    // part. Objects are painted in list order, so later ones cover earlier ones, which hit()
    // relies on.
    void paintEvent(QPaintEvent*) override
    {
        const auto& t = m_d->m_t;
        QPainter p(this);
        p.fillRect(rect(), QColor(0xe0, 0xe0, 0xe0));
        const int pageW = int(t.pageWidth * Scale);
        for (int b = 0; b < int(t.bands.size()); ++b) {
            const auto& band = t.bands[std::size_t(b)];
            const int top = bandTop(b);
            const QRect strip(10, top - Strip, pageW, Strip);
            // The strip is highlighted when the band itself is selected; once one of its objects
            // is selected, the blue outline of that object takes over.
            p.fillRect(strip, b == m_d->m_band && m_d->m_object < 0 ? QColor(0x9c, 0xc3, 0xe6) : QColor(0xc8, 0xc8, 0xc8));
            p.setPen(Qt::black);
            QString caption = bandKindCaption(band.kind);
            if (band.kind == BandKind::MasterData)
                caption += QStringLiteral(" (%1)").arg(band.source);
            p.drawText(strip.adjusted(4, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, caption);
            const QRect area(10, top, pageW, int(band.height * Scale));
            p.fillRect(area, Qt::white);
            // Grid dots every grid step.
            const double grid = m_d->spGrid ? m_d->spGrid->value() : 1;
            // Dots closer than 6 pixels are left out. At 4 pixels per millimetre a grid of 1 mm
            // gives 4 and shows none, while 1.5 mm gives 6 and does; snapping works either way.
            if (grid * Scale >= 6) {
                p.setPen(QColor(0xc0, 0xc0, 0xc0));
                for (double y = 0; y * Scale < area.height(); y += grid)
                    for (double x = 0; x * Scale < area.width() - left() + 10; x += grid)
                        p.drawPoint(QPointF(left() + x * Scale, top + y * Scale));
            }
            for (int o = 0; o < int(band.objects.size()); ++o) {
                const PrintObject& obj = band.objects[std::size_t(o)];
                const QRectF r = objectRect(b, obj);
                const bool sel = b == m_d->m_band && o == m_d->m_object;
                p.setPen(QPen(sel ? Qt::blue : QColor(0x60, 0x60, 0x60), sel ? 2 : 1,
                              sel ? Qt::SolidLine : Qt::DotLine));
                // Kinds differ in what they draw inside objectRect(); the pen set above carries
                // the selection colour, and a case that changes it has to bring that colour back
                // in itself.
                switch (obj.kind) {
                case ObjectKind::Text: {
                    p.drawRect(r);
                    QFont f;
                    if (!obj.fontFamily.isEmpty())
                        f.setFamily(obj.fontFamily);
                    // Font size is in points, 72 to the inch of 25.4 mm, turned into canvas
                    // pixels: 9 points are 3.175 mm, times 4 is 12.7, cut to 12. Below 6 pixels
                    // the size is held at 6, so very small text looks larger here than its box
                    // suggests.
                    f.setPixelSize(std::max(6, int(obj.fontSize * 25.4 / 72 * Scale)));
                    f.setBold(obj.bold);
                    p.setFont(f);
                    p.setPen(Qt::black);
                    p.drawText(r.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignTop, obj.text);
                    break;
                }
                case ObjectKind::Line:
                    // Drawn from the unclamped numbers instead of r, since the least size of 3
                    // pixels would tilt a line whose height is 0.
                    p.setPen(QPen(sel ? Qt::blue : Qt::black, 2));
                    p.drawLine(QPointF(left() + obj.x * Scale, bandTop(b) + obj.y * Scale),
                               QPointF(left() + (obj.x + obj.w) * Scale, bandTop(b) + (obj.y + obj.h) * Scale));
                    break;
                case ObjectKind::Rect:
                    p.drawRect(r);
                    break;
                case ObjectKind::Image:
                    p.drawRect(r);
                    if (!obj.image.isEmpty())
                        p.drawImage(r, QImage::fromData(obj.image));
                    else
                        p.drawText(r, Qt::AlignCenter, QStringLiteral("图片"));
                    break;
                }
            }
        }
    }

    // Selects what lies under the pointer, and an empty spot clears the selection. A drag begins
    // only on an object; hit() returned an existing index, so selected() is not null after
    // select() has accepted it.
    void mousePressEvent(QMouseEvent* e) override
    {
        const auto [band, object] = hit(e->position().toPoint());
        m_d->select(band, object);
        m_dragging = object >= 0;
        if (m_dragging) {
            // The copy is taken before the first move, as the moves write into m_t and the undo
            // step needs the state from before them.
            m_before = m_d->m_t;
            m_start = e->position();
            m_origin = QPointF(m_d->selected()->x, m_d->selected()->y);
        }
    }

    // Writes straight into m_t and repaints just the canvas, so the panel and the preview stand
    // still until the button is released. This keeps a drag from building a report for each mouse
    // event.
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (!m_dragging || !m_d->selected())
            return;
        const QPointF delta = (e->position() - m_start) / Scale;
        PrintObject* o = m_d->selected();
        // The position comes from the origin plus the whole distance, not from the last position,
        // so rounding to the grid does not add up. From x = 10, a drag of 9 pixels is 2.25 mm, and
        // 12.25 snaps to 12 on a 1 mm grid. Negative results stop at 0; there is no upper limit.
        o->x = std::max(0.0, m_d->snap(m_origin.x() + delta.x()));
        o->y = std::max(0.0, m_d->snap(m_origin.y() + delta.y()));
        update();
    }

    // Turns the finished drag into one undo step. The push applies a template equal to the current
    // one, which changes no data but brings the panel and the preview up to date.
    void mouseReleaseEvent(QMouseEvent*) override
    {
        if (!m_dragging)
            return;
        m_dragging = false;
        // A click without movement, or a drag back to the start, leaves no step behind and does
        // not drop the steps waiting for redo.
        if (m_d->m_t == m_before)
            return;
        m_d->undoStack->push(new TemplateSnapshot(m_d, m_before, m_d->m_t, {}));
    }

private:
    TFrmPrintDesigner* m_d;
    bool m_dragging = false;
    PrintTemplate m_before;
    QPointF m_start, m_origin;
};

// ------------------------------------------------------------------ window

namespace {

// Object names are set here and in the helpers below so that a control can be found by name.
// Auto-default is off because a QDialog would otherwise press such a button on Enter while a field
// is being edited.
QPushButton* button(QWidget* parent, const char* name, const QString& text)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

// The box rounds to two decimals and holds values within min and max. That touches the display
// alone as long as refreshPanel() does the setting, since m_updating keeps the adjusted value from
// being written back.
QDoubleSpinBox* spin(QWidget* parent, const char* name, double min, double max, double step = 0.5)
{
    auto* s = new QDoubleSpinBox(parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(min, max);
    s->setDecimals(2);
    s->setSingleStep(step);
    // While a number is typed, valueChanged waits until the entry is finished, so typing 120 does
    // not pass through widths of 1 and 12.
    s->setKeyboardTracking(false);
    return s;
}

QCheckBox* check(QWidget* parent, const char* name, const QString& text)
{
    auto* c = new QCheckBox(text, parent);
    c->setObjectName(QString::fromLatin1(name));
    return c;
}

QComboBox* combo(QWidget* parent, const char* name)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    return c;
}

QLabel* label(QWidget* parent, const char* name, const QString& text)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

struct Paper {
    const char* name;
    double w, h;
};
// The position in this table is also the item index in cbPaper, where the entry for a custom size
// follows last. A height of 0 stands for a page as long as its content, as the special text of
// spPageH says.
const Paper Papers[] = {{"A4", 210, 297}, {"80mm卷纸", 80, 0}, {"58mm卷纸", 58, 0}};

} // namespace

// The order matters: the template is loaded first, the controls are built and filled next,
// connectPanel() then wires them so that filling causes no edits, and refresh() comes last because
// it writes to all of them.
TFrmPrintDesigner::TFrmPrintDesigner(const QString& path, const PrintEngine& setup, QWidget* owner)
    : TRightsBaseDialog(owner)
    , m_path(path)
    , m_engine(setup)
{
    setObjectName(QStringLiteral("FrmPrintDesigner"));
    setWindowTitle(QStringLiteral("设计"));
    setModal(true);
    // Within a 1024×768 screen, and within a smaller one.
    resize(QSize(1000, 700).boundedTo(screen()->availableGeometry().size()));
    undoStack = new QUndoStack(this);

    try {
        m_t = PrintTemplate::load(path);
    } catch (const TemplateError&) {
        m_t = PrintTemplate{};   // a file that cannot be read starts as an empty page
    }

    // Toolbar.
    cbNewBand = combo(this, "cbNewBand");
    // The item data holds the band kind as a number, and the handler of btnAddBand casts it back,
    // so the order of the list is free to change.
    for (BandKind k : allBandKinds())
        cbNewBand->addItem(bandKindCaption(k), int(k));
    btnAddBand = button(this, "btnAddBand", QStringLiteral("加区域"));
    btnDelBand = button(this, "btnDelBand", QStringLiteral("删区域"));
    btnText = button(this, "btnText", QStringLiteral("文本"));
    btnLine = button(this, "btnLine", QStringLiteral("直线"));
    btnRect = button(this, "btnRect", QStringLiteral("矩形"));
    btnImage = button(this, "btnImage", QStringLiteral("图片"));
    btnDelete = button(this, "btnDelete", QStringLiteral("删除"));
    btnUndo = button(this, "btnUndo", QStringLiteral("撤销"));
    btnRedo = button(this, "btnRedo", QStringLiteral("重做"));
    chkSnap = check(this, "chkSnap", QStringLiteral("对齐网格"));
    chkSnap->setChecked(true);
    // The minimum above 0 also serves snap(), which divides by this value.
    spGrid = spin(this, "spGrid", 0.5, 20, 0.5);
    spGrid->setValue(1);
    btnSave = button(this, "btnSave", QStringLiteral("保存"));
    btnClose = button(this, "btnClose", QStringLiteral("关闭"));
    // Two rows: in one the tools would make the window wider than a
    // 1024-pixel screen and push 保存 and 关闭 off it.
    auto* shapes = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{cbNewBand, btnAddBand, btnDelBand, btnText, btnLine, btnRect,
                                                      btnImage, btnDelete})
        shapes->addWidget(w);
    shapes->addStretch();
    auto* editing = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{btnUndo, btnRedo, chkSnap, spGrid})
        editing->addWidget(w);
    editing->addStretch();
    editing->addWidget(btnSave);
    editing->addWidget(btnClose);
    auto* tools = new QVBoxLayout;
    tools->addLayout(shapes);
    tools->addLayout(editing);

    canvas = new DesignCanvas(this);
    auto* canvasScroll = new QScrollArea(this);
    canvasScroll->setWidget(canvas);
    // Lets the canvas fill the viewport when the template is small; relayout() sets the size at
    // which scrolling starts.
    canvasScroll->setWidgetResizable(true);
    preview = new PrintPreview(this);
    preview->setZoom(0.8);
    lblProblems = label(this, "lblProblems", QString());
    lblProblems->setProperty("dataField", QStringLiteral("problems"));
    lblProblems->setStyleSheet(QStringLiteral("color: #b00000"));
    lblProblems->setWordWrap(true);

    auto* left = new QSplitter(Qt::Vertical, this);
    left->addWidget(canvasScroll);
    left->addWidget(preview);
    auto* sideWidget = new QWidget(this);
    auto* side = new QVBoxLayout(sideWidget);
    side->setContentsMargins(0, 0, 0, 0);
    // Has to come before the width is measured below, since the minimum size hint of sideWidget
    // depends on the fields it holds.
    buildPanel(side);
    auto* sideScroll = new QScrollArea(this);
    sideScroll->setObjectName(QStringLiteral("sideScroll"));
    sideScroll->setWidget(sideWidget);
    sideScroll->setWidgetResizable(true);
    // The panel scrolls up and down only: never narrower than its fields.
    sideScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Adds the room for the vertical scroll bar and both frame edges to what the fields need. With
    // the horizontal bar off, anything wider than the panel would be cut off and out of reach.
    sideScroll->setMinimumWidth(std::max(340, sideWidget->minimumSizeHint().width()
                                                  + sideScroll->verticalScrollBar()->sizeHint().width()
                                                  + 2 * sideScroll->frameWidth()));

    auto* body = new QHBoxLayout;
    body->addWidget(left, 3);
    body->addWidget(sideScroll, 1);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(tools);
    lay->addLayout(body, 1);
    lay->addWidget(lblProblems);

    connect(btnAddBand, &QPushButton::clicked, this,
            [this] { addBand(BandKind(cbNewBand->currentData().toInt())); });
    connect(btnDelBand, &QPushButton::clicked, this, &TFrmPrintDesigner::removeBand);
    connect(btnText, &QPushButton::clicked, this, [this] { addObject(ObjectKind::Text); });
    connect(btnLine, &QPushButton::clicked, this, [this] { addObject(ObjectKind::Line); });
    connect(btnRect, &QPushButton::clicked, this, [this] { addObject(ObjectKind::Rect); });
    connect(btnImage, &QPushButton::clicked, this, [this] { addObject(ObjectKind::Image); });
    connect(btnDelete, &QPushButton::clicked, this, &TFrmPrintDesigner::removeObject);
    connect(btnUndo, &QPushButton::clicked, undoStack, &QUndoStack::undo);
    connect(btnRedo, &QPushButton::clicked, undoStack, &QUndoStack::redo);
    // These signals come on a change only, and the stack starts empty, so both buttons are
    // disabled by hand further down.
    connect(undoStack, &QUndoStack::canUndoChanged, btnUndo, &QWidget::setEnabled);
    connect(undoStack, &QUndoStack::canRedoChanged, btnRedo, &QWidget::setEnabled);
    // The grid is a setting of the designer and not of the template: changing it repaints the dots
    // and leaves no undo step.
    connect(spGrid, &QDoubleSpinBox::valueChanged, canvas, qOverload<>(&QWidget::update));
    connect(btnSave, &QPushButton::clicked, this, [this] { DeskGuard([this] { Save(); }); });
    // Goes through reject(), so closing with this button asks about unsaved changes.
    connect(btnClose, &QPushButton::clicked, this, &TFrmPrintDesigner::reject);
    auto* undoKey = new QShortcut(QKeySequence::Undo, this);
    connect(undoKey, &QShortcut::activated, undoStack, &QUndoStack::undo);
    auto* redoKey = new QShortcut(QKeySequence::Redo, this);
    connect(redoKey, &QShortcut::activated, undoStack, &QUndoStack::redo);
    auto* saveKey = new QShortcut(QKeySequence::Save, this);
    connect(saveKey, &QShortcut::activated, this, [this] { DeskGuard([this] { Save(); }); });
    btnUndo->setEnabled(false);
    btnRedo->setEnabled(false);

    connectPanel();
    // Starts on the first band, so a new object has a place to go; a template without bands starts
    // with nothing selected.
    if (!m_t.bands.empty())
        m_band = 0;
    refresh();
}

TFrmPrintDesigner::~TFrmPrintDesigner() = default;

// Creates and fills the controls but wires none of them to the template; connectPanel() does that
// afterwards. The lists of data sets, fields and variables come from m_engine, so they offer what
// the calling window supplied.
void TFrmPrintDesigner::buildPanel(QVBoxLayout* side)
{
    // Page.
    auto* grpPage = new QGroupBox(QStringLiteral("页面"), this);
    grpPage->setObjectName(QStringLiteral("grpPage"));
    auto* page = new QFormLayout(grpPage);
    cbPaper = combo(grpPage, "cbPaper");
    for (const Paper& p : Papers)
        cbPaper->addItem(QString::fromUtf8(p.name));
    cbPaper->addItem(QStringLiteral("自定义"));
    spPageW = spin(grpPage, "spPageW", 20, 2000);
    spPageH = spin(grpPage, "spPageH", 0, 5000);
    // Qt shows this text in place of the number when the box stands at its minimum, here 0.
    spPageH->setSpecialValueText(QStringLiteral("随内容"));
    spMarginL = spin(grpPage, "spMarginL", 0, 100);
    spMarginT = spin(grpPage, "spMarginT", 0, 100);
    spMarginR = spin(grpPage, "spMarginR", 0, 100);
    spMarginB = spin(grpPage, "spMarginB", 0, 100);
    page->addRow(label(grpPage, "lblPaper", QStringLiteral("纸张")), cbPaper);
    page->addRow(label(grpPage, "lblPageW", QStringLiteral("宽(mm)")), spPageW);
    page->addRow(label(grpPage, "lblPageH", QStringLiteral("高(mm)")), spPageH);
    page->addRow(label(grpPage, "lblMarginL", QStringLiteral("左边距")), spMarginL);
    page->addRow(label(grpPage, "lblMarginT", QStringLiteral("上边距")), spMarginT);
    page->addRow(label(grpPage, "lblMarginR", QStringLiteral("右边距")), spMarginR);
    page->addRow(label(grpPage, "lblMarginB", QStringLiteral("下边距")), spMarginB);
    side->addWidget(grpPage);

    // Band.
    grpBand = new QGroupBox(QStringLiteral("区域"), this);
    grpBand->setObjectName(QStringLiteral("grpBand"));
    auto* band = new QFormLayout(grpBand);
    lblBandKind = label(grpBand, "lblBandKind", QString());
    lblBandKind->setProperty("dataField", QStringLiteral("kind"));
    spBandH = spin(grpBand, "spBandH", 0, 1000);
    cbBandSource = combo(grpBand, "cbBandSource");
    // Editable, so a template can name a data set that the engine does not list; the name is kept
    // and shown as it is.
    cbBandSource->setEditable(true);
    cbBandSource->addItems(m_engine.sourceNames());
    band->addRow(label(grpBand, "lblBandType", QStringLiteral("类型")), lblBandKind);
    band->addRow(label(grpBand, "lblBandH", QStringLiteral("高(mm)")), spBandH);
    band->addRow(label(grpBand, "lblBandSource", QStringLiteral("数据集")), cbBandSource);
    side->addWidget(grpBand);

    // Object.
    grpObject = new QGroupBox(QStringLiteral("对象"), this);
    grpObject->setObjectName(QStringLiteral("grpObject"));
    auto* obj = new QFormLayout(grpObject);
    // Negative positions can be entered here, whereas dragging and moveSelectedTo() stop at 0.
    spX = spin(grpObject, "spX", -1000, 2000);
    spY = spin(grpObject, "spY", -1000, 2000);
    spW = spin(grpObject, "spW", 0, 2000);
    spH = spin(grpObject, "spH", 0, 2000);
    edtText = new QPlainTextEdit(grpObject);
    edtText->setObjectName(QStringLiteral("edtText"));
    edtText->setFixedHeight(70);
    handlesEnter(edtText);
    edtFont = new QLineEdit(grpObject);
    edtFont->setObjectName(QStringLiteral("edtFont"));
    spFontSize = spin(grpObject, "spFontSize", 1, 200);
    chkBold = check(grpObject, "chkBold", QStringLiteral("粗体"));
    chkItalic = check(grpObject, "chkItalic", QStringLiteral("斜体"));
    chkUnderline = check(grpObject, "chkUnderline", QStringLiteral("下划线"));
    cbAlign = combo(grpObject, "cbAlign");
    // The item index is cast to and from HAlign, so the order must follow the values 0 to 2 of
    // that type; the same holds for cbVAlign and VAlign.
    cbAlign->addItems({QStringLiteral("左"), QStringLiteral("中"), QStringLiteral("右")});
    cbVAlign = combo(grpObject, "cbVAlign");
    cbVAlign->addItems({QStringLiteral("上"), QStringLiteral("中"), QStringLiteral("下")});
    chkFrameL = check(grpObject, "chkFrameL", QStringLiteral("左"));
    chkFrameT = check(grpObject, "chkFrameT", QStringLiteral("上"));
    chkFrameR = check(grpObject, "chkFrameR", QStringLiteral("右"));
    chkFrameB = check(grpObject, "chkFrameB", QStringLiteral("下"));
    spLineWidth = spin(grpObject, "spLineWidth", 0, 10, 0.1);
    cbFormat = combo(grpObject, "cbFormat");
    // The entries are suggestions; any other pattern can be typed and is stored as text.
    cbFormat->setEditable(true);
    cbFormat->addItems({QString(), QStringLiteral("0.00"), QStringLiteral("#,##0.00"), QStringLiteral("0"),
                        QStringLiteral("yyyy-MM-dd"), QStringLiteral("yyyy-MM-dd hh:mm:ss")});
    chkWrap = check(grpObject, "chkWrap", QStringLiteral("自动换行"));
    btnLoadImage = button(grpObject, "btnLoadImage", QStringLiteral("载入图片..."));

    auto* style = new QHBoxLayout;
    style->addWidget(chkBold);
    style->addWidget(chkItalic);
    style->addWidget(chkUnderline);
    auto* frame = new QHBoxLayout;
    for (QCheckBox* c : {chkFrameL, chkFrameT, chkFrameR, chkFrameB})
        frame->addWidget(c);
    obj->addRow(label(grpObject, "lblX", QStringLiteral("左(mm)")), spX);
    obj->addRow(label(grpObject, "lblY", QStringLiteral("上(mm)")), spY);
    obj->addRow(label(grpObject, "lblW", QStringLiteral("宽(mm)")), spW);
    obj->addRow(label(grpObject, "lblH", QStringLiteral("高(mm)")), spH);
    obj->addRow(label(grpObject, "lblText", QStringLiteral("内容")), edtText);
    obj->addRow(label(grpObject, "lblFont", QStringLiteral("字体")), edtFont);
    obj->addRow(label(grpObject, "lblFontSize", QStringLiteral("字号")), spFontSize);
    obj->addRow(label(grpObject, "lblStyle", QStringLiteral("字形")), style);
    obj->addRow(label(grpObject, "lblAlign", QStringLiteral("水平对齐")), cbAlign);
    obj->addRow(label(grpObject, "lblVAlign", QStringLiteral("垂直对齐")), cbVAlign);
    obj->addRow(label(grpObject, "lblFrame", QStringLiteral("边框")), frame);
    obj->addRow(label(grpObject, "lblLineWidth", QStringLiteral("线宽(mm)")), spLineWidth);
    obj->addRow(label(grpObject, "lblFormat", QStringLiteral("格式")), cbFormat);
    obj->addRow(QString(), chkWrap);
    obj->addRow(QString(), btnLoadImage);
    side->addWidget(grpObject);

    // Pickers.
    auto* grpInsert = new QGroupBox(QStringLiteral("插入"), this);
    grpInsert->setObjectName(QStringLiteral("grpInsert"));
    auto* ins = new QFormLayout(grpInsert);
    cbSource = combo(grpInsert, "cbSource");
    cbSource->addItems(m_engine.sourceNames());
    cbField = combo(grpInsert, "cbField");
    btnInsertField = button(grpInsert, "btnInsertField", QStringLiteral("插入字段"));
    cbVariable = combo(grpInsert, "cbVariable");
    QStringList vars = m_engine.variableNames();
    // These three are offered in addition to the variables the engine reports.
    vars << QStringLiteral("Page#") << QStringLiteral("TotalPages#") << QStringLiteral("Line#");
    cbVariable->addItems(vars);
    btnInsertVar = button(grpInsert, "btnInsertVar", QStringLiteral("插入变量"));
    cbFunction = combo(grpInsert, "cbFunction");
    cbFunction->addItems(knownFunctions());
    btnInsertFunc = button(grpInsert, "btnInsertFunc", QStringLiteral("插入函数"));
    ins->addRow(label(grpInsert, "lblSource", QStringLiteral("数据集")), cbSource);
    ins->addRow(label(grpInsert, "lblField", QStringLiteral("字段")), cbField);
    ins->addRow(QString(), btnInsertField);
    ins->addRow(label(grpInsert, "lblVariable", QStringLiteral("变量")), cbVariable);
    ins->addRow(QString(), btnInsertVar);
    ins->addRow(label(grpInsert, "lblFunction", QStringLiteral("函数")), cbFunction);
    ins->addRow(QString(), btnInsertFunc);
    side->addWidget(grpInsert);
    side->addStretch();

    auto fillFields = [this] {
        cbField->clear();
        cbField->addItems(m_engine.fieldNames(cbSource->currentText()));
    };
    connect(cbSource, &QComboBox::currentTextChanged, this, fillFields);
    // Called once by hand, because cbSource took its first item before the signal was connected
    // and the field list would stay empty until another data set was chosen.
    fillFields();
}

// Builds the merge key from the selection and the property: x of the third object in the first
// band is "0/2/x". Two edits in a row merge when these match, so the same property of another
// object starts a new undo step.
QString TFrmPrintDesigner::objectKey(const char* property) const
{
    return QStringLiteral("%1/%2/%3").arg(m_band).arg(m_object).arg(QLatin1String(property));
}

// Wires each control to one change of the template. The handlers return while m_updating is set:
// an edit refreshes the panel, the refresh sets the controls, and their signals would otherwise
// start further edits.
void TFrmPrintDesigner::connectPanel()
{
    // Page.
    connect(cbPaper, &QComboBox::activated, this, [this](int i) {
        // The index one past the table is the custom entry, which has no size of its own and
        // leaves the page as it is.
        if (m_updating || i >= int(std::size(Papers)))
            return;
        // Width and height change in a single edit with an empty key, so one undo brings both
        // back.
        edit({}, [i](PrintTemplate& t) {
            t.pageWidth = Papers[i].w;
            t.pageHeight = Papers[i].h;
        });
    });
    // One helper serves all six page fields through a pointer to member. The key is a string
    // literal, so the pointer kept in the connection stays valid.
    auto pageSpin = [this](QDoubleSpinBox* s, double PrintTemplate::*member, const char* key) {
        connect(s, &QDoubleSpinBox::valueChanged, this, [this, member, key](double v) {
            if (!m_updating)
                edit(QString::fromLatin1(key), [member, v](PrintTemplate& t) { t.*member = v; });
        });
    };
    pageSpin(spPageW, &PrintTemplate::pageWidth, "page/w");
    pageSpin(spPageH, &PrintTemplate::pageHeight, "page/h");
    pageSpin(spMarginL, &PrintTemplate::marginLeft, "page/l");
    pageSpin(spMarginT, &PrintTemplate::marginTop, "page/t");
    pageSpin(spMarginR, &PrintTemplate::marginRight, "page/r");
    pageSpin(spMarginB, &PrintTemplate::marginBottom, "page/b");

    // Band.
    connect(spBandH, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        if (m_updating || m_band < 0)
            return;
        const int b = m_band;
        edit(objectKey("bandh"), [b, v](PrintTemplate& t) { t.bands[std::size_t(b)].height = v; });
    });
    connect(cbBandSource, &QComboBox::currentTextChanged, this, [this](const QString& s) {
        if (m_updating || m_band < 0)
            return;
        const int b = m_band;
        // The signal comes with each typed character; the shared key folds a typed name into one
        // undo step.
        edit(objectKey("source"), [b, s](PrintTemplate& t) { t.bands[std::size_t(b)].source = s; });
    });

    // Object.
    auto objEdit = [this](const char* key, std::function<void(PrintObject&)> change) {
        if (m_updating || !selected())
            return;
        const int b = m_band, o = m_object;
        edit(objectKey(key), [b, o, change](PrintTemplate& t) {
            change(t.bands[std::size_t(b)].objects[std::size_t(o)]);
        });
    };
    auto objSpin = [this, objEdit](QDoubleSpinBox* s, double PrintObject::*member, const char* key) {
        connect(s, &QDoubleSpinBox::valueChanged, this,
                [objEdit, member, key](double v) { objEdit(key, [member, v](PrintObject& o) { o.*member = v; }); });
    };
    objSpin(spX, &PrintObject::x, "x");
    objSpin(spY, &PrintObject::y, "y");
    objSpin(spW, &PrintObject::w, "w");
    objSpin(spH, &PrintObject::h, "h");
    objSpin(spFontSize, &PrintObject::fontSize, "size");
    objSpin(spLineWidth, &PrintObject::lineWidth, "linewidth");
    auto objCheck = [this, objEdit](QCheckBox* c, bool PrintObject::*member, const char* key) {
        connect(c, &QCheckBox::toggled, this,
                [objEdit, member, key](bool v) { objEdit(key, [member, v](PrintObject& o) { o.*member = v; }); });
    };
    objCheck(chkBold, &PrintObject::bold, "bold");
    objCheck(chkItalic, &PrintObject::italic, "italic");
    objCheck(chkUnderline, &PrintObject::underline, "underline");
    objCheck(chkWrap, &PrintObject::wordWrap, "wrap");
    const std::pair<QCheckBox*, int> frames[] = {
        {chkFrameL, FrameLeft}, {chkFrameT, FrameTop}, {chkFrameR, FrameRight}, {chkFrameB, FrameBottom}};
    for (const auto& [box, bit] : frames) {
        // The init-capture is needed because C++17 does not allow a structured binding to be
        // captured directly.
        connect(box, &QCheckBox::toggled, this, [objEdit, bit = bit](bool on) {
            // One side is set or cleared and the other bits stay. All four boxes share the key
            // "frame", so ticking left and then top is undone in one step.
            objEdit("frame", [bit, on](PrintObject& o) { o.frame = on ? (o.frame | bit) : (o.frame & ~bit); });
        });
    }
    connect(cbAlign, &QComboBox::currentIndexChanged, this,
            [objEdit](int i) { objEdit("align", [i](PrintObject& o) { o.align = HAlign(std::clamp(i, 0, 2)); }); });
    connect(cbVAlign, &QComboBox::currentIndexChanged, this,
            [objEdit](int i) { objEdit("valign", [i](PrintObject& o) { o.valign = VAlign(std::clamp(i, 0, 2)); }); });
    connect(cbFormat, &QComboBox::currentTextChanged, this,
            [objEdit](const QString& f) { objEdit("format", [f](PrintObject& o) { o.format = f; }); });
    connect(edtFont, &QLineEdit::textChanged, this,
            [objEdit](const QString& f) { objEdit("font", [f](PrintObject& o) { o.fontFamily = f; }); });
    connect(edtText, &QPlainTextEdit::textChanged, this, [this, objEdit] {
        // Stores the whole text on each change; typing merges under the key "text" until some
        // other step comes between.
        const QString text = edtText->toPlainText();
        objEdit("text", [text](PrintObject& o) { o.text = text; });
    });
    connect(btnLoadImage, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("载入图片"), QString(),
                                                          QStringLiteral("图片 (*.png *.jpg *.jpeg *.bmp)"));
        if (!file.isEmpty())
            loadImage(file);
    });

    // Pickers.
    connect(btnInsertField, &QPushButton::clicked, this, [this] {
        // Both parts are required. Data set "Sale" with field "Amount" inserts "[Sale.Amount]"; a
        // variable goes in as "[name]" and a function as "[name()]", ready for its arguments.
        if (!cbSource->currentText().isEmpty() && !cbField->currentText().isEmpty())
            insertIntoText(QStringLiteral("[%1.%2]").arg(cbSource->currentText(), cbField->currentText()));
    });
    connect(btnInsertVar, &QPushButton::clicked, this, [this] {
        if (!cbVariable->currentText().isEmpty())
            insertIntoText(QStringLiteral("[%1]").arg(cbVariable->currentText()));
    });
    connect(btnInsertFunc, &QPushButton::clicked, this, [this] {
        if (!cbFunction->currentText().isEmpty())
            insertIntoText(QStringLiteral("[%1()]").arg(cbFunction->currentText()));
    });
}

// The way for changes to m_t other than a running drag. The change is made on a copy, and m_t
// itself is replaced when the push calls redo(), so callers see the new template as soon as edit()
// returns. Pointers obtained from selected() earlier must not be used after that.
void TFrmPrintDesigner::edit(const QString& key, const std::function<void(PrintTemplate&)>& change)
{
    PrintTemplate after = m_t;
    change(after);
    // A change without effect pushes nothing; a push would drop the steps waiting for redo and
    // mark the template as modified.
    if (after == m_t)
        return;
    undoStack->push(new TemplateSnapshot(this, m_t, std::move(after), key));
}

// Replaces the whole template as one undoable step, and does nothing when it equals the current
// one.
void TFrmPrintDesigner::setCurrent(const PrintTemplate& t)
{
    edit({}, [&t](PrintTemplate& cur) { cur = t; });
}

// Called by undo, redo and each push. The new template may have fewer bands or objects than the
// selection assumes, so the indexes are fitted before refresh(), which reads m_t.bands[m_band]
// without a check of its own. With band 2 selected and two bands left, m_band becomes 1; with none
// left it becomes -1, and the object is cleared with it.
void TFrmPrintDesigner::applyState(const PrintTemplate& t)
{
    m_t = t;
    if (m_band >= int(m_t.bands.size()))
        m_band = int(m_t.bands.size()) - 1;
    if (m_band < 0 || m_object >= int(m_t.bands[std::size_t(m_band)].objects.size()))
        m_object = -1;
    refresh();
}

// Returns null when either index is out of range. The pointer leads into m_t and lasts only until
// the template is next replaced, which is why handlers copy the indexes and not the pointer.
PrintObject* TFrmPrintDesigner::selected()
{
    if (m_band < 0 || m_band >= int(m_t.bands.size()))
        return nullptr;
    auto& objects = m_t.bands[std::size_t(m_band)].objects;
    return m_object >= 0 && m_object < int(objects.size()) ? &objects[std::size_t(m_object)] : nullptr;
}

// Out-of-range indexes clear the selection instead of failing: a bad band clears both parts, a bad
// object leaves the band selected. The template is unchanged, so the preview is not rebuilt.
void TFrmPrintDesigner::select(int band, int object)
{
    m_band = band >= 0 && band < int(m_t.bands.size()) ? band : -1;
    m_object = m_band >= 0 ? object : -1;
    if (!selected())
        m_object = -1;
    refreshPanel();
    canvas->update();
}

void TFrmPrintDesigner::addBand(BandKind kind)
{
    // Bands are kept in the order they are laid out.
    const auto& order = allBandKinds();
    auto rank = [&order](BandKind k) { return int(std::find(order.begin(), order.end(), k) - order.begin()); };
    int at = 0;
    // Skips bands of the same or a lower rank, so a new band lands behind the others of its kind:
    // among ranks 0, 2, 2, 4 a new 2 goes to position 3. A kind missing from the list would rank
    // past the end and go last.
    while (at < int(m_t.bands.size()) && rank(m_t.bands[std::size_t(at)].kind) <= rank(kind))
        ++at;
    PrintBand b;
    b.kind = kind;
    b.height = kind == BandKind::MasterData ? 5 : 10;
    // A data band starts on the engine's main data set; for other kinds the panel keeps the source
    // field disabled.
    if (kind == BandKind::MasterData)
        b.source = m_engine.mainSource();
    edit({}, [at, b](PrintTemplate& t) { t.bands.insert(t.bands.begin() + at, b); });
    // Comes after the edit, because select() checks the index against m_t, which by then holds the
    // new band.
    select(at, -1);
}

// Removes the selected band together with its objects, as one step.
void TFrmPrintDesigner::removeBand()
{
    if (m_band < 0)
        return;
    const int b = m_band;
    // Cleared before the edit: the next band moves up to this index, and the refresh inside the
    // edit would otherwise show one of its objects as selected.
    m_object = -1;
    edit({}, [b](PrintTemplate& t) { t.bands.erase(t.bands.begin() + b); });
    // Selects the band that moved up, or the new last one: removing index 2 of three selects 1,
    // and removing the sole band gives -1, nothing selected.
    select(std::min(b, int(m_t.bands.size()) - 1), -1);
}

// Without any band a title band is added first, as an undo step of its own. Without a selected
// band the object goes into the first one. It is appended to the list and so lies on top of the
// others on the canvas.
void TFrmPrintDesigner::addObject(ObjectKind kind)
{
    if (m_t.bands.empty())
        addBand(BandKind::Title);
    const int b = m_band >= 0 ? m_band : 0;
    PrintObject o;
    o.kind = kind;
    switch (kind) {
    case ObjectKind::Text: o.text = QStringLiteral("文本"); o.w = 30; o.h = 5; break;
    case ObjectKind::Line: o.w = 50; o.h = 0; break;
    case ObjectKind::Rect: o.w = 20; o.h = 10; break;
    case ObjectKind::Image: o.w = 20; o.h = 20; break;
    }
    // Taken before the edit, when the count still equals the index the new object will get.
    const int index = int(m_t.bands[std::size_t(b)].objects.size());
    edit({}, [b, o](PrintTemplate& t) { t.bands[std::size_t(b)].objects.push_back(o); });
    select(b, index);
}

void TFrmPrintDesigner::removeObject()
{
    if (!selected())
        return;
    const int b = m_band, o = m_object;
    // As with bands, cleared first so that the refresh during the edit does not select the object
    // that moves into this index.
    m_object = -1;
    edit({}, [b, o](PrintTemplate& t) {
        auto& objects = t.bands[std::size_t(b)].objects;
        objects.erase(objects.begin() + o);
    });
    select(b, -1);
}

// Rounds to the nearest multiple of the grid: 12.3 mm on a grid of 0.5 is 24.6 steps, rounded to
// 25, which gives 12.5. With chkSnap off the value passes unchanged.
double TFrmPrintDesigner::snap(double mm) const
{
    if (!chkSnap->isChecked())
        return mm;
    const double grid = spGrid->value();
    return std::round(mm / grid) * grid;
}

// Places the object by the same rules as a drag, snapped and not below 0, but in one call and as a
// separate undo step.
void TFrmPrintDesigner::moveSelectedTo(double x, double y)
{
    if (!selected())
        return;
    const int b = m_band, o = m_object;
    const double sx = std::max(0.0, snap(x)), sy = std::max(0.0, snap(y));
    edit({}, [b, o, sx, sy](PrintTemplate& t) {
        auto& obj = t.bands[std::size_t(b)].objects[std::size_t(o)];
        obj.x = sx;
        obj.y = sy;
    });
}

// Acts on text objects alone. The text goes in at the cursor of edtText, replacing any marked
// part, and takes the same route to the template as typing.
void TFrmPrintDesigner::insertIntoText(const QString& text)
{
    if (!selected() || selected()->kind != ObjectKind::Text)
        return;
    edtText->insertPlainText(text);   // the text box's change handler records it
}

// Returns false, with the template untouched, when no image object is selected, the file cannot be
// opened or its content cannot be decoded as an image.
bool TFrmPrintDesigner::loadImage(const QString& file)
{
    QFile f(file);
    if (!selected() || selected()->kind != ObjectKind::Image || !f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = f.readAll();
    if (QImage::fromData(bytes).isNull())
        return false;
    const int b = m_band, o = m_object;
    // Stores the file's bytes as read, not the decoded picture, so the image keeps its format and
    // is decoded again when painted.
    edit({}, [b, o, bytes](PrintTemplate& t) { t.bands[std::size_t(b)].objects[std::size_t(o)].image = bytes; });
    return true;
}

QWidget* TFrmPrintDesigner::canvasWidget() const
{
    return canvas;
}

// Gives the object's place in canvas pixels, with the same least size as for hit testing. Both
// indexes must exist; -1, as used for no selection, is not accepted here.
QRectF TFrmPrintDesigner::objectOnCanvas(int band, int object) const
{
    return canvas->objectRect(band, m_t.bands.at(std::size_t(band)).objects.at(std::size_t(object)));
}

// Follows the clean mark of the undo stack, so undoing back to the saved state counts as
// unmodified again.
bool TFrmPrintDesigner::modified() const
{
    return !undoStack->isClean();
}

bool TFrmPrintDesigner::Save()
{
    try {
        // Only a TemplateError is turned into a message and false; other exceptions go on to the
        // caller.
        m_t.save(m_path);
    } catch (const TemplateError& e) {
        golPub().ShowText(QStringLiteral("格式保存失败：%1").arg(QString::fromUtf8(e.what())));
        return false;
    }
    // Marked after the write has succeeded, so a failed save still counts as modified and closing
    // asks again. Qt does not merge into a clean step, so the next edit starts a new one even for
    // the same property.
    undoStack->setClean();
    // Problems found by the last preview are reported but do not hold back the save, and the
    // result is still true.
    if (!m_problems.isEmpty())
        golPub().ShowText(QStringLiteral("以下内容打印时为空：\n%1").arg(m_problems.join(QLatin1Char('\n'))));
    return true;
}

// Asks only when there are changes. Declining closes without saving, agreeing closes after a
// successful save, and a failed save keeps the window open with the edits in it.
void TFrmPrintDesigner::reject()
{
    if (modified() && golPub().ShowText(QStringLiteral("格式已修改，保存吗？"), true) && !Save())
        return;
    TRightsBaseDialog::reject();
}

void TFrmPrintDesigner::refresh()
{
    canvas->relayout();
    refreshPanel();
    refreshPreview();
}

// The template has to be set first, because check() and prepare() work on the one the engine
// holds. This runs for each applied state, undo and redo included, but not for a change of
// selection.
void TFrmPrintDesigner::refreshPreview()
{
    m_engine.setTemplate(m_t);
    m_problems = m_engine.check();
    lblProblems->setText(m_problems.join(QStringLiteral("；")));
    preview->setReport(m_engine.prepare());
}

// Copies the template and the selection into the controls. The flag must be cleared again on
// leaving, or the panel would stop recording edits, so a return added in between would have to
// reset it.
void TFrmPrintDesigner::refreshPanel()
{
    m_updating = true;
    spPageW->setValue(m_t.pageWidth);
    spPageH->setValue(m_t.pageHeight);
    spMarginL->setValue(m_t.marginLeft);
    spMarginT->setValue(m_t.marginTop);
    spMarginR->setValue(m_t.marginRight);
    spMarginB->setValue(m_t.marginBottom);
    // Starts at the custom entry and moves to a table entry when width and height both match
    // exactly: 80 by 0 finds the second one, while 297 by 210 stays custom.
    int paper = int(std::size(Papers));
    for (int i = 0; i < int(std::size(Papers)); ++i)
        if (Papers[i].w == m_t.pageWidth && Papers[i].h == m_t.pageHeight)
            paper = i;
    cbPaper->setCurrentIndex(paper);

    // Relies on m_band having been fitted to m_t by applyState() or select().
    const PrintBand* band = m_band >= 0 ? &m_t.bands[std::size_t(m_band)] : nullptr;
    grpBand->setEnabled(band != nullptr);
    lblBandKind->setText(band ? bandKindCaption(band->kind) : QString());
    spBandH->setValue(band ? band->height : 0);
    cbBandSource->setEditText(band ? band->source : QString());
    cbBandSource->setEnabled(band && band->kind == BandKind::MasterData);

    const PrintObject* o = selected();
    grpObject->setEnabled(o != nullptr);
    // With nothing selected the fields show the values of a default object, so those of the last
    // selection do not linger in the disabled group.
    const PrintObject none;
    const PrintObject& v = o ? *o : none;
    spX->setValue(v.x);
    spY->setValue(v.y);
    spW->setValue(v.w);
    spH->setValue(v.h);
    // While the user types, the text already matches; setting it again would throw the cursor back
    // to the start and clear the box's own undo history.
    if (edtText->toPlainText() != v.text)
        edtText->setPlainText(v.text);
    edtFont->setText(v.fontFamily);
    spFontSize->setValue(v.fontSize);
    chkBold->setChecked(v.bold);
    chkItalic->setChecked(v.italic);
    chkUnderline->setChecked(v.underline);
    cbAlign->setCurrentIndex(int(v.align));
    cbVAlign->setCurrentIndex(int(v.valign));
    chkFrameL->setChecked(v.frame & FrameLeft);
    chkFrameT->setChecked(v.frame & FrameTop);
    chkFrameR->setChecked(v.frame & FrameRight);
    chkFrameB->setChecked(v.frame & FrameBottom);
    spLineWidth->setValue(v.lineWidth);
    cbFormat->setEditText(v.format);
    chkWrap->setChecked(v.wordWrap);
    const bool text = o && o->kind == ObjectKind::Text;
    // These apply to text objects. Position, size and line width are not in the list and stay
    // usable for any selected object through grpObject.
    for (QWidget* w : std::initializer_list<QWidget*>{edtText, edtFont, spFontSize, chkBold, chkItalic, chkUnderline,
                                                      cbAlign, cbVAlign, chkFrameL, chkFrameT, chkFrameR, chkFrameB,
                                                      cbFormat, chkWrap, btnInsertField, btnInsertVar, btnInsertFunc})
        w->setEnabled(text);
    btnLoadImage->setEnabled(o && o->kind == ObjectKind::Image);
    m_updating = false;
}
