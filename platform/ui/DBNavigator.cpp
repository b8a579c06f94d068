/*
 * Shows a row of ten tool buttons that drive a dataset's navigation and editing. A
 * TNavigatorDataLink subclass forwards active, dataset and editing notices to EnableButtons, which
 * recomputes every button's enabled state from the dataset's state. A click goes through
 * ReportExceptions to BtnClick, which makes the matching dataset call. The button pictures are
 * painted in code, and the hints are kept in FHints in the same order as the buttons.
 */
#include "platform/ui/DBNavigator.h"

#include "platform/dataset/DataSet.h"
#include "platform/ui/ErrorBox.h"
#include "platform/ui/Hints.h"
#include "platform/ui/MessageBox.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace {

constexpr int kGlyphSize = 16;

// These hints are indexed by the same number as TNavigateBtn, so their order must match that enum.
const char* const kDefaultHints[kNavigatorButtonCount] = {
    "First record", "Prior record", "Next record", "Last record", "Insert record",
    "Delete record", "Edit record", "Post edit", "Cancel edit", "Refresh data",
};

// The button pictures, drawn rather than loaded so that they look the same
// under every style.
QIcon Glyph(TNavigateBtn button) {
    QPixmap pixmap(kGlyphSize, kGlyphSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(0, 0, 96);
    p.setPen(QPen(ink, 2));
    p.setBrush(ink);
    // The base is a vertical edge at baseX from y 3.5 to 12.5, and the tip sits at (tipX, 8). A
    // tip left of the base points left: triangle(5, 11) draws the prior arrow, and triangle(11, 5)
    // draws the next arrow.
    auto triangle = [&](int tipX, int baseX) {
        const QPointF points[] = {{double(baseX), 3.5}, {double(tipX), 8}, {double(baseX), 12.5}};
        p.drawPolygon(points, 3);
    };
    switch (button) {
    case nbFirst: p.drawLine(4, 3, 4, 13); triangle(6, 12); break;
    case nbPrior: triangle(5, 11); break;
    case nbNext: triangle(11, 5); break;
    case nbLast: triangle(10, 4); p.drawLine(12, 3, 12, 13); break;
    case nbInsert: p.drawLine(8, 3, 8, 13); p.drawLine(3, 8, 13, 8); break;
    case nbDelete: p.drawLine(3, 8, 13, 8); break;
    case nbEdit: {
        const QPointF points[] = {{3.5, 11}, {8, 4}, {12.5, 11}};
        p.drawPolygon(points, 3);
        break;
    }
    case nbPost: p.setBrush(Qt::NoBrush); p.drawPolyline(QPolygon({{3, 8}, {7, 12}, {13, 4}})); break;
    case nbCancel: p.drawLine(4, 4, 12, 12); p.drawLine(12, 4, 4, 12); break;
    case nbRefresh: {
        p.setBrush(Qt::NoBrush);
        // Qt takes angles in sixteenths of a degree, so the arc starts at 60 degrees and sweeps
        // 280. That leaves an 80-degree gap at the upper right, where the arrow head is drawn.
        p.drawArc(QRectF(3, 3, 10, 10), 60 * 16, 280 * 16);
        p.setBrush(ink);
        const QPointF head[] = {{10, 1.5}, {13.5, 4.5}, {9, 6}};
        p.drawPolygon(head, 3);
        break;
    }
    }
    return QIcon(pixmap);
}

}  // namespace

class TNavigatorDataLink : public TDataLink {
public:
    explicit TNavigatorDataLink(TDBNavigator& navigator) : FNavigator(navigator) {}

protected:
    // Each notice only recomputes the enabled states.
    void ActiveChanged() override { FNavigator.EnableButtons(); }
    void DataSetChanged() override { FNavigator.EnableButtons(); }
    void EditingChanged() override { FNavigator.EnableButtons(); }

private:
    TDBNavigator& FNavigator;
};

// The link is made in the initializer so that EnableButtons, at the end of the constructor, can
// already query it.
TDBNavigator::TDBNavigator(QWidget* parent) : QWidget(parent), FLink(std::make_unique<TNavigatorDataLink>(*this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < kNavigatorButtonCount; ++i) {
        const auto which = static_cast<TNavigateBtn>(i);
        auto* button = new QToolButton(this);
        button->setIcon(Glyph(which));
        button->setAutoRaise(false);
        // With no focus policy, clicking a button leaves keyboard focus on whichever control had
        // it.
        button->setFocusPolicy(Qt::NoFocus);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // An exception from the dataset call is shown in a box instead of escaping the slot.
        connect(button, &QToolButton::clicked, this, [this, which] { ReportExceptions([&] { BtnClick(which); }); });
        layout->addWidget(button);
        FButtons[static_cast<size_t>(i)] = button;
        // FHints is filled with the defaults here so that SetHints(FHints) below can index every
        // entry.
        FHints << QString::fromLatin1(kDefaultHints[i]);
    }
    SetHints(FHints);
    EnableButtons();
}

TDBNavigator::~TDBNavigator() {
    // The link is released first, while the buttons still exist, so that a notice sent as it goes
    // still finds valid buttons.
    FLink.reset();
}

TDataSource* TDBNavigator::DataSource() const {
    return FLink->DataSource();
}

void TDBNavigator::SetDataSource(TDataSource* source) {
    FLink->SetDataSource(source);
    EnableButtons();
}

void TDBNavigator::SetHints(const QStringList& hints) {
    // A shorter list replaces only its leading hints, and extra entries are ignored.
    for (int i = 0; i < kNavigatorButtonCount && i < hints.size(); ++i) {
        FHints[i] = hints[i];
        ApplyHint(FButtons[static_cast<size_t>(i)], hints[i]);
    }
}

void TDBNavigator::EnableButtons() {
    // An inactive link counts as no dataset, which disables every button, refresh included.
    TDataSet* dataSet = FLink->Active() ? FLink->DataSet() : nullptr;
    const bool browsing = dataSet && dataSet->State() == dsBrowse;
    const bool editing = FLink->Editing();
    const bool canModify = dataSet && dataSet->CanModify();
    // Post and cancel follow the link's editing flag rather than the browse state. Insert, delete
    // and edit need browse state and a modifiable dataset, and delete also needs at least one
    // record.
    const bool enabled[kNavigatorButtonCount] = {
        dataSet && !dataSet->Bof(),                          // first
        dataSet && !dataSet->Bof(),                          // prior
        dataSet && !dataSet->Eof(),                          // next
        dataSet && !dataSet->Eof(),                          // last
        browsing && canModify,                               // insert
        browsing && canModify && !dataSet->IsEmpty(),        // delete
        browsing && canModify,                               // edit
        editing,                                             // post
        editing,                                             // cancel
        browsing,                                            // refresh
    };
    for (int i = 0; i < kNavigatorButtonCount; ++i)
        FButtons[static_cast<size_t>(i)]->setEnabled(enabled[i]);
}

void TDBNavigator::BtnClick(TNavigateBtn button) {
    // Clicks do nothing without an active dataset.
    TDataSet* dataSet = FLink->Active() ? FLink->DataSet() : nullptr;
    if (!dataSet)
        return;
    switch (button) {
    case nbFirst: dataSet->First(); break;
    case nbPrior: dataSet->Prior(); break;
    case nbNext: dataSet->Next(); break;
    case nbLast: dataSet->Last(); break;
    case nbInsert: dataSet->Insert(); break;
    case nbDelete:
        // When ConfirmDelete is set, the record is deleted only after the user answers yes.
        if (!ConfirmDelete || AskYesNo(QCoreApplication::applicationName(), QStringLiteral("Delete record?")))
            dataSet->Delete();
        break;
    case nbEdit: dataSet->Edit(); break;
    case nbPost: dataSet->Post(); break;
    case nbCancel: dataSet->Cancel(); break;
    case nbRefresh: dataSet->Refresh(); break;
    }
}
