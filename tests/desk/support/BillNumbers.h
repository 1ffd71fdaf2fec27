#pragma once
// Bill numbers for the batch card run as the desk's numbering would draw
// them: `tag` followed by 1, 2, 3, ... across every draw of one run.
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

inline std::function<QStringList(int)> numberedBills(const QString& tag)
{
    auto next = std::make_shared<int>(0);
    return [tag, next](int n) {
        QStringList out;
        for (int i = 0; i < n; ++i)
            out << tag + QString::number(++*next);
        return out;
    };
}
