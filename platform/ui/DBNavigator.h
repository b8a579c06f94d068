// TDBNavigator: the ten buttons that move through a dataset and edit it,
// bound to a data source. Each button is enabled when its operation makes
// sense: first/prior not at the beginning, next/last not at the end,
// insert/edit/delete only while browsing a modifiable dataset (delete also
// needs a record), post/cancel only while editing, refresh while browsing.
// Hints are "short|long": the short part is the tool tip, the long part the
// status text.
#pragma once

#include "platform/dataset/DataSource.h"

#include <QStringList>
#include <QWidget>

#include <array>
#include <memory>

class QToolButton;
class TNavigatorDataLink;

enum TNavigateBtn { nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh };
inline constexpr int kNavigatorButtonCount = 10;

class TDBNavigator : public QWidget {
    Q_OBJECT

public:
    explicit TDBNavigator(QWidget* parent = nullptr);
    ~TDBNavigator() override;

    TDataSource* DataSource() const;
    void SetDataSource(TDataSource* source);

    QToolButton* Button(TNavigateBtn button) const { return FButtons[static_cast<size_t>(button)]; }
    // Ten hints in button order, each "short|long".
    void SetHints(const QStringList& hints);
    QStringList Hints() const { return FHints; }
    // Asks "Delete record?" before the delete button deletes.
    bool ConfirmDelete = true;

    // What a click on the button does.
    void BtnClick(TNavigateBtn button);

private:
    friend class TNavigatorDataLink;
    void EnableButtons();

    std::unique_ptr<TNavigatorDataLink> FLink;
    std::array<QToolButton*, kNavigatorButtonCount> FButtons{};
    QStringList FHints;
};
