// The radio group: items laid out column by column inside the box, below its title.
#include "spectrum/radio_group.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionGroupBox>

#include <algorithm>

// Keeps a row of radio buttons whose position in buttons_ is also their id in the exclusive
// QButtonGroup, so the group's checkedId() is directly the item index and -1 means no choice.
// SetItems fills both and then calls PlaceItems, which runs again on each resize. A user's click
// travels from idClicked to the Click signal, while a choice set by SetItemIndex emits nothing.
// The column count is raised to at least 1 because PlaceItems divides by it.
TRadioGroup::TRadioGroup(const QString& title, int columns, QWidget* parent)
    : QGroupBox(title, parent), columns_(std::max(1, columns)), group_(new QButtonGroup(this))
{
    group_->setExclusive(true);
    connect(group_, &QButtonGroup::idClicked, this, [this](int id) { emit Click(id); });
}

void TRadioGroup::SetItems(const QStringList& items)
{
    for (QRadioButton* b : buttons_) {
        group_->removeButton(b);
        delete b;
    }
    buttons_.clear();
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], this);
        b->setObjectName(objectName() + QStringLiteral("_%1").arg(i));
        group_->addButton(b, i);
        buttons_.push_back(b);
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        b->show();
    }
    PlaceItems();
}

void TRadioGroup::SetItemTexts(const QStringList& texts)
{
    const int n = std::min(Count(), static_cast<int>(texts.size()));
    for (int i = 0; i < n; ++i)
        buttons_[static_cast<std::size_t>(i)]->setText(texts[i]);
}

QStringList TRadioGroup::Items() const
{
    QStringList items;
    for (const QRadioButton* b : buttons_)
        items << b->text();
    return items;
}

QRadioButton* TRadioGroup::Item(int index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    return buttons_[static_cast<std::size_t>(index)];
}

int TRadioGroup::ItemIndex() const
{
    return group_->checkedId();
}

void TRadioGroup::SetItemIndex(int index)
{
    // Item returns null for an index outside the list, -1 included, and that leads to the clearing
    // below.
    if (QRadioButton* b = Item(index)) {
        b->setChecked(true);
        return;
    }
    // An exclusive group keeps one button checked; clearing needs it open for a moment.
    if (QAbstractButton* checked = group_->checkedButton()) {
        group_->setExclusive(false);
        checked->setChecked(false);
        group_->setExclusive(true);
    }
}

void TRadioGroup::resizeEvent(QResizeEvent* e)
{
    QGroupBox::resizeEvent(e);
    PlaceItems();
}

// Rows share the box's contents area (below its title, as the style draws it) evenly; columns
// share its width.
void TRadioGroup::PlaceItems()
{
    if (buttons_.empty())
        return;
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    const QRect area = style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents, this);
    const int count = Count();
    // Rounds up so that a partly filled column still fits: 9 items in 2 columns give (9 + 2 - 1) /
    // 2 = 5 rows, with items 0 to 4 in the first column and 5 to 8 in the second.
    const int rows = (count + columns_ - 1) / columns_;
    const int left = area.left() + 4;
    const int usableWidth = std::max(1, area.right() - left);
    const int usableHeight = std::max(1, area.height() - 2);
    const int columnWidth = usableWidth / columns_;
    // In a very low box the division can give 0; one pixel is the least height a button gets.
    const int rowHeight = std::max(1, usableHeight / rows);
    for (int i = 0; i < count; ++i) {
        const int column = i / rows;
        const int row = i % rows;
        buttons_[static_cast<std::size_t>(i)]->setGeometry(left + column * columnWidth, area.top() + 1 + row * rowHeight,
                                                           columnWidth, rowHeight);
    }
}
