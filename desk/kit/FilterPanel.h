#pragma once
// The search panel of a list window: one label and one editor per search
// field, placed as the list windows always placed them (rows from y 35 in
// steps of 28, labels ending at x 60, editors from x 70).
#include "FilterWhere.h"

#include <QWidget>
#include <functional>
#include <utility>
#include <vector>

class FilterPanel : public QWidget {
    Q_OBJECT
public:
    // A value list: (key, shown text) pairs in the order returned.
    using ValueList = std::vector<std::pair<QString, QString>>;
    using ValueLoader = std::function<ValueList(const FilterField&)>;

    explicit FilterPanel(QWidget* parent = nullptr);

    // Replaces the panel's controls. Lookup and drop-down editors get their
    // lists from the loader.
    void build(const std::vector<FilterField>& fields, const ValueLoader& loader);
    void clear();

    const std::vector<FilterField>& fields() const { return m_fields; }
    // The editor of the i-th field (nullptr for a kind without one).
    QWidget* editor(int i) const { return m_editors.at(std::size_t(i)); }
    QWidget* editorFor(const QString& fieldName) const;

    // What the editors hold, in creation order.
    std::vector<FilterInput> inputs() const;
    SqlCondition condition() const { return FilterWhere::build(inputs()); }

signals:
    void doubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    std::vector<FilterField> m_fields;
    std::vector<QWidget*> m_editors;
    std::vector<QWidget*> m_controls;
};
