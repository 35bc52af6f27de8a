#pragma once

#include <array>

#include "ui/model/form.hpp"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMainWindow;
class QObject;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTimer;

namespace varnel::ui {

class MinimumLengthBox;
class PathBox;

// The Qt controls of the main window, made from the form table. Each widget's objectName is its
// name on the form (编辑框7, 按钮9, 选择框12, 回写范围最小值编辑框, ...).
struct MainWindowForm {
    // Every control by its id: a QWidget, a QMenu or a QAction; none for the window itself.
    std::array<QObject*, controlCount> controls{};
    template <typename Control>
    Control* control(ControlId id) const {
        return static_cast<Control*>(controls[indexOf(id)]);
    }

    // The ones the window and its tests reach by name.
    QLabel* creditLabel;
    QTabWidget* tabs;

    // "Varnel=>ini"
    PathBox* toIniComparisonBox;
    QPushButton* toIniComparisonBrowse;
    PathBox* toIniIniBox;
    QPushButton* toIniIniBrowse;
    QPlainTextEdit* toIniHelp;
    QPushButton* toIniButton;
    QProgressBar* toIniProgress;

    // "ini=>Varnel"
    PathBox* mergeComparisonBox;
    QPushButton* mergeComparisonBrowse;
    PathBox* mergeIniBox;
    QPushButton* mergeIniBrowse;
    QPlainTextEdit* mergeHelp;
    QPushButton* mergeButton;
    QProgressBar* mergeProgress;

    // "程序=>Varnel"
    PathBox* extractProgramBox;
    QPushButton* extractProgramBrowse;
    PathBox* extractComparisonBox;
    QPushButton* extractComparisonBrowse;
    QCheckBox* pureEnglishBox;
    std::array<QCheckBox*, 3> multiByteBoxes;  // GB2312, GBK, BIG5
    MinimumLengthBox* englishLengthBox;        // "纯英文:"
    MinimumLengthBox* mixedLengthBox;          // "中英混合:"
    QCheckBox* garbageFilterBox;
    QCheckBox* escapeQuotesBox;
    QComboBox* searchModeList;
    QCheckBox* overlapFilterBox;
    QComboBox* resourceLanguageList;
    QPushButton* extractButton;
    QProgressBar* extractProgress;

    // "Varnel=>程序"
    PathBox* writeBackProgramBox;
    QPushButton* writeBackProgramBrowse;
    PathBox* writeBackComparisonBox;
    QPushButton* writeBackComparisonBrowse;
    QCheckBox* padWithSpacesBox;
    QCheckBox* wholeSentenceBox;
    QCheckBox* lengthMarkerBox;
    QCheckBox* rangeBox;
    QLineEdit* rangeMinBox;
    QLineEdit* rangeMaxBox;
    QComboBox* writeBackMethodList;
    QCheckBox* borrowZeroBytesBox;
    QPushButton* writeBackButton;
    QPushButton* testRunButton;
    QPushButton* restoreButton;
    QProgressBar* writeBackProgress;

    // Menu bar
    QAction* alwaysOnTopItem;
    QAction* backupOriginalItem;
    QAction* aboutItem;

    QTimer* trimTimer;  // 时钟1
};

// Builds the controls of the form table with their captions, items and initial states into
// `window`, placed at the form's geometry scaled to the window's font; the window gets a fixed
// size.
MainWindowForm buildMainWindowForm(QMainWindow& window);

}  // namespace varnel::ui
