// A radio group: a titled box of radio buttons in one or more columns with an item index, as the
// analyzer's window, size and mode selectors use it.
#pragma once

#include <QGroupBox>
#include <QStringList>

#include <vector>

class QButtonGroup;
class QRadioButton;

class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    TRadioGroup(const QString& title, int columns, QWidget* parent);

    // Replaces the items; the item index becomes -1 (none chosen).
    void SetItems(const QStringList& items);
    // Renames the items in place (fewer texts leave the rest as they are); the choice stays.
    void SetItemTexts(const QStringList& texts);
    QStringList Items() const;
    int Count() const { return static_cast<int>(buttons_.size()); }
    QRadioButton* Item(int index) const;

    // -1 when no item is chosen.
    int ItemIndex() const;
    // Chooses an item without reporting a click; an index outside the items clears the choice.
    void SetItemIndex(int index);

signals:
    // The user chose an item (also when it was chosen already, as a click on it reports).
    void Click(int index);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void PlaceItems();

    int columns_;
    QButtonGroup* group_;
    std::vector<QRadioButton*> buttons_;
};
