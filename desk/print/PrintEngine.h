#pragma once
// The print engine: lays a template out over the calling window's data sets
// and the report variables into pages once; the same prepared pages go to
// the preview, the printer and PDF. No widgets: it paints on any QPainter.
//
// Data sets are given under their component names and become the template's
// sources "RMDS" + name; fields are "RMDSTCD.Money". A master data band
// repeats over every row of its source without moving the data set; other
// fields read the data set's current row.
#include "PrintExpr.h"
#include "PrintTemplate.h"

#include <QHash>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QStringList>
#include <map>
#include <vector>

class ClientDataSet;
class QPainter;
class QPagedPaintDevice;
class QPrinter;

namespace Print {

// Component name -> data set (the window's named data sets).
using DataSetMap = std::map<QString, const ClientDataSet*>;

struct PreparedItem {
    ObjectKind kind = ObjectKind::Text;
    QRectF rect;                 // millimetres on the page
    QString text;
    QString fontFamily;
    double fontSize = 9;
    bool bold = false, italic = false, underline = false;
    HAlign align = HAlign::Left;
    VAlign valign = VAlign::Top;
    int frame = 0;
    bool wordWrap = false;
    double lineWidth = 0.2;
    QImage image;
};

struct PreparedPage {
    QSizeF size;                 // millimetres
    std::vector<PreparedItem> items;
    // All texts of the page, top to bottom (tests and searching).
    QStringList texts() const;
};

struct PreparedReport {
    std::vector<PreparedPage> pages;
};

class PrintEngine {
public:
    static QString wrapperName(const QString& component) { return QStringLiteral("RMDS") + component; }

    void setTemplate(PrintTemplate t) { m_template = std::move(t); }
    const PrintTemplate& printTemplate() const { return m_template; }

    // The main data set (the default source of a master data band without
    // one) is mainComponent, or the last of the map when it is empty.
    void setDataSets(const DataSetMap& sets, const QString& mainComponent = {});
    QStringList sourceNames() const;                       // "RMDS..." names
    QString mainSource() const;
    QStringList fieldNames(const QString& source) const;   // of a source; empty when unknown

    void setVariable(const QString& name, const QString& value);
    void setVariables(const QList<QPair<QString, QString>>& vars);
    QStringList variableNames() const;                     // in the order they were set
    QString variable(const QString& name) const;

    PreparedReport prepare() const;

    // What would show empty: expressions that do not parse, unknown
    // functions, names that are neither fields nor variables.
    QStringList check() const;

    // Painting: one page on a painter whose device has `dotsPerMm` dots per
    // millimetre (its logical resolution, so font points are right).
    static void renderPage(QPainter& painter, const PreparedPage& page, double dotsPerMm);
    static QImage pageImage(const PreparedPage& page, double dpi);
    // Height in mm a wrapped text needs at its width.
    static double textHeight(const PreparedItem& item);
    // Throws TemplateError when the file cannot be written.
    static void writePdf(const PreparedReport& report, const QString& path);
    static void print(const PreparedReport& report, QPrinter& printer);

private:
    friend class LayoutContext;
    struct Source {
        QString name;            // "RMDSTCD"
        const ClientDataSet* ds = nullptr;
        QHash<QString, int> fields;   // lower-case name -> index
    };
    int sourceIndex(const QString& name) const;

    PrintTemplate m_template;
    std::vector<Source> m_sources;
    int m_main = -1;
    QList<QPair<QString, QString>> m_vars;
    QHash<QString, QString> m_varByKey;   // lower-case name -> value
};

} // namespace Print
