#include "windows/CheckWindow.h"

#include "shell/Dialogs.h"
#include "shell/uManager.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace morvane::check {

TfmCheck::TfmCheck(std::function<ui::TManager*()> manager, QWidget* parent)
    : QWidget(parent), FManager(std::move(manager)) {
    setObjectName("fmCheck");
    setWindowTitle("Check database");
    btnCheck = new QPushButton("Check", this);
    btnCheck->setObjectName("btnCheck");
    btnCheck->setToolTip("Read every page and hold it to what the others say of it; nothing is written");
    connect(btnCheck, &QPushButton::clicked, this, &TfmCheck::RunCheck);
    lblSummary = new QLabel(this);
    lblSummary->setObjectName("lblSummary");
    Progress = new QProgressBar(this);
    Progress->setObjectName("Progress");
    Progress->setRange(0, 100);
    Progress->setValue(0);
    Progress->setMaximumWidth(200);
    auto* top = new QHBoxLayout;
    top->addWidget(btnCheck);
    top->addWidget(Progress);
    top->addWidget(lblSummary, 1);

    Grid = new QTableWidget(0, 4, this);
    Grid->setObjectName("Findings");
    Grid->setHorizontalHeaderLabels({"Page", "Severity", "Area", "Finding"});
    Grid->horizontalHeader()->setStretchLastSection(true);
    Grid->verticalHeader()->setVisible(false);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->setToolTip("Double click a finding to open its page");
    connect(Grid, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { OpenFinding(row); });

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(Grid, 1);
    resize(760, 420);
}

void TfmCheck::RunCheck() {
    ui::TManager* manager = FManager ? FManager() : nullptr;
    if (!manager || !manager->IsOpen() || !manager->Analyser()) {
        ui::ShowMessage(this, "No database is open.");
        return;
    }
    btnCheck->setEnabled(false);
    Grid->setRowCount(0);
    lblSummary->setText("Checking...");
    try {
        FResult = CheckDatabase(*manager->Analyser(), [this](int64_t done, int64_t total) {
            Progress->setValue(total > 0 ? static_cast<int>(done * 100 / total) : 100);
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        });
    } catch (const std::exception& e) {
        btnCheck->setEnabled(true);
        lblSummary->clear();
        ui::ShowMessage(this, QString::fromStdString(e.what()));
        return;
    }
    Progress->setValue(100);
    Grid->setRowCount(static_cast<int>(FResult.Findings.size()));
    for (size_t i = 0; i < FResult.Findings.size(); ++i) {
        const TFinding& f = FResult.Findings[i];
        const int row = static_cast<int>(i);
        auto* page = new QTableWidgetItem(QString::number(f.Page));
        page->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        Grid->setItem(row, 0, page);
        auto* severity = new QTableWidgetItem(SeverityName(f.Severity));
        if (f.Severity == TSeverity::Error) severity->setForeground(QColor(0xB0, 0, 0));
        Grid->setItem(row, 1, severity);
        Grid->setItem(row, 2, new QTableWidgetItem(QString::fromStdString(f.Area)));
        Grid->setItem(row, 3, new QTableWidgetItem(QString::fromStdString(f.Text)));
    }
    Grid->resizeColumnsToContents();
    Grid->horizontalHeader()->setStretchLastSection(true);
    lblSummary->setText(QString::fromStdString(CheckSummary(FResult)) + ".");
    btnCheck->setEnabled(true);
}

void TfmCheck::OpenFinding(int row) {
    if (row < 0 || static_cast<size_t>(row) >= FResult.Findings.size()) return;
    ui::TManager* manager = FManager ? FManager() : nullptr;
    if (!manager || !manager->IsOpen()) return;
    try {
        const int64_t page = FResult.Findings[static_cast<size_t>(row)].Page;
        manager->CheckPageNumber(page);
        manager->OpenPageEditor(static_cast<int32_t>(page));
    } catch (const std::exception& e) {
        ui::ShowMessage(this, QString::fromStdString(e.what()));
    }
}

} // namespace morvane::check
