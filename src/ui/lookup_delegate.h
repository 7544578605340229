#pragma once

#include <QComboBox>
#include <QStyledItemDelegate>
#include <utility>
#include <vector>

// A grid column whose value is chosen from a list of names (a lookup): the cell shows the
// name, the editor is a drop-down of the names, and the model receives the chosen code.
class LookupDelegate : public QStyledItemDelegate {
public:
    LookupDelegate(std::vector<std::pair<int, QString>> choices, QObject* parent = nullptr)
        : QStyledItemDelegate(parent)
        , m_choices(std::move(choices)) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex&) const override {
        auto* box = new QComboBox(parent);
        for (const auto& [code, name] : m_choices) {
            box->addItem(name, code);
        }
        return box;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* box = static_cast<QComboBox*>(editor);
        box->setCurrentIndex(box->findText(index.data(Qt::DisplayRole).toString()));
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override {
        auto* box = static_cast<QComboBox*>(editor);
        if (box->currentIndex() >= 0) {
            model->setData(index, box->currentData(), Qt::EditRole);
        }
    }

private:
    std::vector<std::pair<int, QString>> m_choices;
};
