#pragma once

#include <array>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMainWindow;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTimer;

namespace varnel::ui {

class MinimumLengthBox;
class PathBox;

// Every control of the main window. Each widget's objectName is its name on the form
// (编辑框7, 按钮9, 选择框12, 回写范围最小值编辑框, ...), given beside it here.
struct MainWindowForm {
    QLabel* creditLabel;  // 标签1
    QTabWidget* tabs;     // 选择夹1

    // "Varnel=>ini"
    PathBox* toIniComparisonBox;         // 编辑框1
    QPushButton* toIniComparisonBrowse;  // 按钮1
    PathBox* toIniIniBox;                // 编辑框2
    QPushButton* toIniIniBrowse;         // 按钮2
    QPlainTextEdit* toIniHelp;           // 编辑框3
    QPushButton* toIniButton;            // 按钮3
    QProgressBar* toIniProgress;         // 进度条1

    // "ini=>Varnel"
    PathBox* mergeComparisonBox;         // 编辑框4
    QPushButton* mergeComparisonBrowse;  // 按钮4
    PathBox* mergeIniBox;                // 编辑框5
    QPushButton* mergeIniBrowse;         // 按钮5
    QPlainTextEdit* mergeHelp;           // 编辑框6
    QPushButton* mergeButton;            // 按钮6
    QProgressBar* mergeProgress;         // 进度条2

    // "程序=>Varnel"
    PathBox* extractProgramBox;                // 编辑框7
    QPushButton* extractProgramBrowse;         // 按钮7
    PathBox* extractComparisonBox;             // 编辑框8
    QPushButton* extractComparisonBrowse;      // 按钮8
    QCheckBox* pureEnglishBox;                 // 选择框5
    std::array<QCheckBox*, 3> multiByteBoxes;  // 选择框6 GB2312, 选择框7 GBK, 选择框8 BIG5
    MinimumLengthBox* englishLengthBox;        // 编辑框9, "纯英文:"
    MinimumLengthBox* mixedLengthBox;          // 编辑框12, "中英混合:"
    QCheckBox* garbageFilterBox;               // 选择框9
    QCheckBox* escapeQuotesBox;                // 选择框10
    QComboBox* searchModeList;                 // 组合框2
    QCheckBox* overlapFilterBox;               // 选择框11
    QPushButton* extractButton;                // 按钮9
    QProgressBar* extractProgress;             // 进度条3

    // "Varnel=>程序"
    PathBox* writeBackProgramBox;            // 编辑框10
    QPushButton* writeBackProgramBrowse;     // 按钮10
    PathBox* writeBackComparisonBox;         // 编辑框11
    QPushButton* writeBackComparisonBrowse;  // 按钮11
    QCheckBox* padWithSpacesBox;             // 选择框1
    QCheckBox* wholeSentenceBox;             // 选择框2
    QCheckBox* lengthMarkerBox;              // 选择框3
    QCheckBox* rangeBox;                     // 选择框4
    QLineEdit* rangeMinBox;                  // 回写范围最小值编辑框
    QLineEdit* rangeMaxBox;                  // 回写范围最大值编辑框
    QComboBox* writeBackMethodList;          // 组合框1
    QCheckBox* borrowZeroBytesBox;           // 选择框12
    QPushButton* writeBackButton;            // 按钮12
    QPushButton* testRunButton;              // 按钮13
    QPushButton* restoreButton;              // 按钮14
    QProgressBar* writeBackProgress;         // 进度条4

    // Menu bar
    QAction* alwaysOnTopItem;     // "窗口置顶(&S)"
    QAction* backupOriginalItem;  // "备份原文件(&B)"
    QAction* aboutItem;           // "关于程序..."

    QTimer* trimTimer;  // 时钟1
};

// Builds the controls with their captions, items and initial states into `window`, placed at
// the form's reference geometry scaled to the window's font; the window gets a fixed size.
MainWindowForm buildMainWindowForm(QMainWindow& window);

// The length-marker box's caption for each write-back method.
inline constexpr const char* lengthMarkerCaptionAscii = "智能修改字串长度标识（Delphi）";
inline constexpr const char* lengthMarkerCaptionUnicode = "智能修改字串长度标识（VB）";
inline constexpr const char* writeBackAllCaption = "全部回写";
inline constexpr const char* writeBackRangeCaption = "选择性回写";

}  // namespace varnel::ui
