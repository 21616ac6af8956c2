/*
 * Holds the wording shown to users as compile-time constants, so the header needs no source file
 * of its own. Being inline, each constant is one object shared by all sources that include it, and
 * its view stays valid for the whole run because it points at a string literal. A prefix suits
 * wrap and failWrapped in core/result.h, which join it to the cause without adding a separator, so
 * the ending ": " or "：" has to stay in the text. In a text with places for values, their number
 * and order are a contract with the code that fills them.
 */
#pragma once

#include <string_view>

// Every text of the C++ side that users see (answers to the page, run
// messages, notifications, dialog titles, start-up failures), in one place:
// a wording change or a second language starts here. A text that ends in
// ": " or "：" is a prefix put before a cause; "{}" marks where a value goes.
// Texts of the system (errno, SQLite, D-Bus) come as the system gives them.
namespace talvane::texts {

// Start-up and the data folder.
inline constexpr std::string_view kDefaultGroups[] = {"开发", "服务器", "日常工具"};
inline constexpr std::string_view kConfigDirFailed = "获取系统配置目录失败: ";
inline constexpr std::string_view kDataDirFailed = "创建数据目录失败: ";
// Worded as a cause, without a separator of its own: behind kConfigDirFailed it reads "获取系统配置目录失败:
// path in $XDG_CONFIG_HOME is relative". The XDG convention accepts absolute paths only.
inline constexpr std::string_view kXdgConfigHomeRelative = "path in $XDG_CONFIG_HOME is relative";
inline constexpr std::string_view kNoConfigHome = "neither $XDG_CONFIG_HOME nor $HOME are defined";
inline constexpr std::string_view kNoDisplay = "无法连接到图形显示（DISPLAY 未设置或不可用）";
inline constexpr std::string_view kAppExited = "应用异常退出，状态 {}";

// The catalogue's database.
inline constexpr std::string_view kCheckColumnsFailed = "检查数据库字段失败: ";
inline constexpr std::string_view kReadColumnsFailed = "读取数据库字段失败: ";
// Both a template and a prefix. The column name has to be filled in before the cause is joined on,
// since braces inside a cause would otherwise be taken for places.
inline constexpr std::string_view kUpgradeColumnFailed = "升级数据库字段 {} 失败: ";
inline constexpr std::string_view kCreateTablesFailed = "创建数据库表失败: ";
inline constexpr std::string_view kCreateClickIndexFailed = "创建点击统计索引失败: ";
inline constexpr std::string_view kCheckSeedFailed = "检查初始数据失败: ";
inline constexpr std::string_view kCreateDefaultGroupsFailed = "创建默认分组失败: ";
inline constexpr std::string_view kInitDatabaseFailed = "初始化数据库失败: ";
inline constexpr std::string_view kCommitDefaultGroupsFailed = "提交默认分组失败: ";
inline constexpr std::string_view kDatabaseClosed = "database is closed";
// On Linux an open file can still be written after its name is gone, so a write may succeed and
// yet reach no file the user can find. This text tells of that state rather than of a failed
// write.
inline constexpr std::string_view kDatabaseMoved = "数据库文件已被移动或删除，无法保存更改";

// Groups and entries.
inline constexpr std::string_view kGroupNameEmpty = "分组名称不能为空";
inline constexpr std::string_view kGroupMissing = "分组不存在";
inline constexpr std::string_view kOwnerGroupMissing = "所属分组不存在";
inline constexpr std::string_view kEntryNameEmpty = "入口名称不能为空";
inline constexpr std::string_view kEntryScriptPathEmpty = "脚本路径或命令不能为空";
inline constexpr std::string_view kEntryMissing = "入口不存在";
// The name of an entry's copy.
inline constexpr std::string_view kDuplicateName = "{} 副本";
// One text for two cases: the item does not exist, or it belongs to another group. The user cannot
// tell from it which one applied.
inline constexpr std::string_view kReorderItemInvalid = "排序项目不存在或不属于当前分组";
inline constexpr std::string_view kReorderDuplicate = "排序列表中存在重复项目";
inline constexpr std::string_view kReorderKindUnsupported = "不支持的排序类型";

// Entry input: parameters asked before a run, environment variables, secrets.
inline constexpr std::string_view kParameterNameInvalid =
    "参数名称只能包含字母、数字和下划线，且不能以数字开头";
inline constexpr std::string_view kParameterNameDuplicate = "参数名称不能重复";
inline constexpr std::string_view kParameterLabelEmpty = "参数标签不能为空";
// The colon here stands before a place, not at the end: the value is filled in, and no cause
// follows.
inline constexpr std::string_view kParameterKindUnknown = "参数类型不正确：{}";
inline constexpr std::string_view kChoiceWithoutOptions = "选项参数至少需要一个选项";
inline constexpr std::string_view kDefaultNotAChoice = "默认值必须是选项之一";
// Words the same rule as kParameterNameInvalid: PATH_2 fits it, 2_PATH does not. The rule is
// written out in both texts, so a change to it has to be made twice.
inline constexpr std::string_view kVariableNameInvalid =
    "环境变量名称只能包含字母、数字和下划线，且不能以数字开头";
inline constexpr std::string_view kVariableNameDuplicate = "环境变量名称不能重复";
inline constexpr std::string_view kSecretPlaceholder = "密码参数不能放在参数字符串中";
inline constexpr std::string_view kParameterMissing = "缺少必填参数：{}";
inline constexpr std::string_view kParameterUnknown = "未知参数：{}";
inline constexpr std::string_view kParameterNotAChoice = "参数值不在选项中：{}";
// A finished sentence that also says the password was not saved, so it fits only where saving was
// given up. kKeyringUnreadable is the prefix form, which says nothing about saving and needs a
// cause.
inline constexpr std::string_view kKeyringUnavailable = "无法访问系统密钥环，密码未保存";
inline constexpr std::string_view kKeyringUnreadable = "无法访问系统密钥环: ";
inline constexpr std::string_view kNoKeyring = "没有可用的密钥环服务";
// Six bullets whatever the secret is, so the mask does not show its length. In UTF-8 it takes 18
// bytes, so its size() is not the number of characters seen.
inline constexpr std::string_view kSecretMask = "••••••";
inline constexpr std::string_view kSecretMissing = "密钥环中没有 {} 的值";
inline constexpr std::string_view kKeyringLocked = "密钥环已锁定";
// A keyring item's label: the entry's name, then the variable's name.
inline constexpr std::string_view kSecretLabel = "Talvane: {} — {}";
inline constexpr std::string_view kSecretNotMoved = "无法将密钥环中的旧值迁移到当前数据目录: ";
inline constexpr std::string_view kSecretOldItemKept = "无法删除密钥环中的旧值: ";
inline constexpr std::string_view kJournalCheckpointFailed = "清理数据库日志失败: ";

// Schedules: systemd user timers.
inline constexpr std::string_view kScheduleInvalid = "定时表达式无效：{}";
// Promises that the schedule was not saved, as kTalvaneProgramMissing does; either is true only if
// the caller stores nothing after the failure.
inline constexpr std::string_view kSystemdUnavailable = "无法使用 systemd 用户服务，定时运行未保存";
inline constexpr std::string_view kTimerUnitsFailed = "写入定时任务失败: ";
inline constexpr std::string_view kTimerRemoveFailed = "删除定时任务失败: ";
inline constexpr std::string_view kTimerSyncFailed = "同步定时任务失败: ";
inline constexpr std::string_view kTalvaneProgramMissing = "找不到 talvane 程序，定时运行未保存";
// Logged: the entry id and its value as a unit file would quote it.
inline constexpr std::string_view kScheduleNotWritten =
    "定时表达式无效，未写入入口 {} 的定时任务：{}";

// Preparing a command.
inline constexpr std::string_view kShebangReadFailed = "读取脚本解释器失败: ";
// This prefix and the next expect a cause, while kShebangEmpty is complete as it stands.
inline constexpr std::string_view kShebangMalformed = "脚本 shebang 格式不正确: ";
inline constexpr std::string_view kShebangEmpty = "脚本 shebang 未指定解释器";
inline constexpr std::string_view kArgumentsMalformed = "启动参数格式不正确: ";
inline constexpr std::string_view kPathIsFolder = "脚本路径不能是普通目录";
inline constexpr std::string_view kScriptUnreadable = "读取脚本失败: ";
inline constexpr std::string_view kBatchOnWindowsOnly = "Batch 脚本仅支持在 Windows 上运行";
inline constexpr std::string_view kNothingFound = "找不到脚本、程序或命令: ";
inline constexpr std::string_view kWorkingDirectoryUnusable = "工作目录不可用: ";
inline constexpr std::string_view kWorkingDirectoryNotFolder = "工作目录不是文件夹";
inline constexpr std::string_view kScriptPathEmpty = "脚本路径为空";
inline constexpr std::string_view kNotLocalFile = "脚本路径不是可定位的本地文件";
// A suffix, opened by a full-width parenthesis so that it can follow another message directly.
// With CRLF line ends the carriage return becomes part of the shebang line, so the system looks
// for a name such as "sh\r" and reports it missing although sh exists.
inline constexpr std::string_view kShebangCrlf =
    "（首行以回车符结尾：脚本使用 Windows 换行符（CRLF），请转换为 LF）";
// Also a suffix in parentheses; the place takes the interpreter.
inline constexpr std::string_view kInterpreterMissing = "（解释器 {} 不存在）";

// Runs.
inline constexpr std::string_view kRunSucceeded = "执行成功";
inline constexpr std::string_view kRunFailed = "执行失败";
inline constexpr std::string_view kClickNotRecorded = "记录点击失败";
inline constexpr std::string_view kCannotStart = "无法启动";
inline constexpr std::string_view kTerminalFailed = "打开终端失败";
inline constexpr std::string_view kStartedInTerminal = "已在终端中启动";
inline constexpr std::string_view kRunStopped = "运行已终止";
inline constexpr std::string_view kNoTerminal = "没有可用的终端";
inline constexpr std::string_view kNotRunning = "该入口当前没有运行中的进程";
inline constexpr std::string_view kStopFailed = "终止进程失败: ";
inline constexpr std::string_view kNotStartedYet = "进程尚未启动";
inline constexpr std::string_view kExitWaitTimedOut = "等待进程退出超时";
inline constexpr std::string_view kAlreadyRunning = "该入口正在运行，请先终止当前进程";
inline constexpr std::string_view kQuitting = "Talvane 正在退出";
inline constexpr std::string_view kNoWindowToQuit = "没有可关闭的窗口";
inline constexpr std::string_view kGroupNotProved = "无法确认进程组属于该运行，未发送信号";
// Names the three conditions on the folder: owner, mode 0700 (access for the owner alone) and not
// a symbolic link. The path or cause goes after the colon.
inline constexpr std::string_view kRunLockFolderRefused =
    "运行锁目录必须是当前用户所有、权限为 0700 的目录（不能是符号链接）: ";
// A link count of one means that no other name leads to the same file.
inline constexpr std::string_view kRunLockFileRefused =
    "运行锁文件必须是只有一个链接的普通文件（不能是符号链接或硬链接）: ";
// Ends with its own line feed, as kStopNotice does, so text written after it starts on a new line.
inline constexpr std::string_view kTerminalNotice =
    "已在系统终端中启动，后续输出请在终端窗口中查看。\n";
// The escape is the single ellipsis character, not three dots.
inline constexpr std::string_view kStopNotice = "正在终止进程\u2026\n";
inline constexpr std::string_view kHistoryWriteFailed = "写入运行历史失败: ";
// Repeats the words of kHistoryWriteFailed but is a finished message: its colon is followed by the
// reason. Rewording one calls for rewording the other.
inline constexpr std::string_view kHistoryBacklogDropped =
    "写入运行历史失败: 等待写入的记录过多，已丢弃最早的一条";

// Terminal windows (the end report is printed by the terminal's shell).
inline constexpr std::string_view kNoEmulator =
    "找不到终端程序：PATH 中没有 x-terminal-emulator、gnome-terminal、konsole、"
    "xfce4-terminal、kitty、alacritty 或 xterm";
inline constexpr std::string_view kNoReaperThread = "打开终端窗口失败：无法创建线程";
// The place needs a floating-point value; an integer does not accept the g format. It drops
// needless zeros: 5.0 shows as 5 and 2.5 as 2.5.
inline constexpr std::string_view kTerminalDidNotStart = "终端在 {:g} 秒内没有开始运行命令";
// Shell code to be put directly behind a command, hence the leading semicolon. The exit code is
// saved first because the next command would overwrite $?. The doubled backslashes leave \n for
// the shell's printf to turn into line feeds, and %s belongs to that printf too. The wording sits
// inside double quotes, so a quote, dollar sign or backtick added to it would be read by the
// shell.
inline constexpr std::string_view kTerminalEndReport =
    "; status=$?; printf \"\\n\\n进程已结束，退出码：%s\\n\" \"$status\"";

// Icons.
inline constexpr std::string_view kIconReadFailed = "无法读取图标：";
// The size is part of the wording, so it has to change together with the limit it names.
inline constexpr std::string_view kIconTooLarge = "自定义图标不能超过 2 MB";
inline constexpr std::string_view kIconTypeUnsupported = "仅支持 PNG、JPG、WebP 或 GIF 图片";

// A run's length (core/duration.h): milliseconds; seconds and tenths;
// minutes and seconds; hours and minutes.
inline constexpr std::string_view kDurationMilliseconds = "{} ms";
// Takes two whole numbers, not one fraction: 12.3 seconds is passed as 12 and 3.
inline constexpr std::string_view kDurationSeconds = "{}.{} 秒";
// 125 seconds is 2 and 5, shown as "2 分 5 秒".
inline constexpr std::string_view kDurationMinutes = "{} 分 {} 秒";
// Seconds are not shown at this size: 3 hours and 7 minutes read "3 小时 7 分".
inline constexpr std::string_view kDurationHours = "{} 小时 {} 分";

// Notifications.
inline constexpr std::string_view kNotificationEntryName = "入口 {}";
inline constexpr std::string_view kNotificationSucceededTitle = "任务执行成功";
// The entry's name, then the run's length (formatDuration).
inline constexpr std::string_view kNotificationSucceededBody =
    "{}\n已完成，用时 {}。点击查看执行日志。";
inline constexpr std::string_view kNotificationFailedTitle = "任务执行失败";
// The entry's name on the first line, then the exit code; unlike the success text it gives no run
// length.
inline constexpr std::string_view kNotificationFailedBody =
    "{}\n退出码 {}。点击查看错误信息和执行日志。";
inline constexpr std::string_view kNotificationAction = "查看日志";
inline constexpr std::string_view kNotificationsStopFailed = "关闭系统通知失败: ";
inline constexpr std::string_view kNotificationsUnavailable = "系统通知不可用: ";
// Differs from kNotificationNotPosted in naming the reason, that the notification service has
// exited; both still take a cause.
inline constexpr std::string_view kNotificationServerGone =
    "发送任务完成通知失败，通知服务已退出: ";
inline constexpr std::string_view kNotificationNotPosted = "发送任务完成通知失败: ";
inline constexpr std::string_view kNotificationServiceStopped = "通知服务已停止，通知未发送";
// A click on the notification of a failed scheduled run, with no window.
inline constexpr std::string_view kOpenWindowFailed = "无法打开 Talvane 窗口: ";

// Calls from the page or the headless driver.
inline constexpr std::string_view kUnknownMethod = "未知的方法: ";
inline constexpr std::string_view kBadArguments = "参数格式不正确: ";
inline constexpr std::string_view kArgumentsNotArray = "参数必须是数组";
// The expected count comes first, then the received one. Both are numbers, so swapping them would
// go unnoticed by the compiler and only make the message wrong.
inline constexpr std::string_view kArgumentCount = "需要 {} 个参数，收到 {} 个";
// A noun phrase without a colon, able to fill the first place of the texts below: with position 2
// and field id, kFieldNotInteger reads "第 2 个参数的字段 id 必须是整数".
inline constexpr std::string_view kArgumentPosition = "第 {} 个参数";
inline constexpr std::string_view kFieldNotInteger = "{}的字段 {} 必须是整数";
inline constexpr std::string_view kFieldNotBoolean = "{}的字段 {} 必须是布尔值";
inline constexpr std::string_view kFieldNotString = "{}的字段 {} 必须是字符串";
inline constexpr std::string_view kFieldNotArray = "{}的字段 {} 必须是数组";
inline constexpr std::string_view kNotObject = "{}必须是对象";
inline constexpr std::string_view kNotInteger = "{}必须是整数";
inline constexpr std::string_view kNotString = "{}必须是字符串";
inline constexpr std::string_view kNotIntegerList = "{}必须是整数数组";
inline constexpr std::string_view kNotStringList = "{}必须是字符串数组";
// This text and the four kMessage texts below spell out the words of kBadArguments and add a fixed
// reason. They are not built from it, so a new wording there has to be repeated in all five.
inline constexpr std::string_view kNestingTooDeep = "参数格式不正确: 嵌套层数过多";
inline constexpr std::string_view kMessageNotObject = "参数格式不正确: 消息不是 JSON 对象";
inline constexpr std::string_view kMessageWithoutId = "参数格式不正确: 缺少方法编号";
inline constexpr std::string_view kMessageNotJson = "参数格式不正确: 消息无法转换为 JSON";
inline constexpr std::string_view kMessageTooLarge = "参数格式不正确: 消息过大";
inline constexpr std::string_view kAnswerNotJson = "返回值不是有效的 JSON";
inline constexpr std::string_view kCallFailed = "调用失败";
inline constexpr std::string_view kCallFailedWith = "调用失败: ";
inline constexpr std::string_view kShuttingDown = "应用正在退出，无法处理调用";
inline constexpr std::string_view kNoCallThread = "无法启动调用线程: ";
// The limit is written into the text, so raising or lowering it means editing this line too.
inline constexpr std::string_view kRequestTooLong = "请求过长: 一行最多 16 MiB";
inline constexpr std::string_view kRequestNotObject = "请求不是 JSON 对象";
inline constexpr std::string_view kRequestWithoutMethod = "请求缺少方法名";

// The command line (talvane run, list, export, import, backup).
inline constexpr std::string_view kCommandUsage =
    "用法：\n"
    "  talvane                                   打开窗口\n"
    "  talvane run [--scheduled] [--param 名称=值]... <入口>\n"
    "                                            运行入口（ID、唯一名称或 分组/名称）\n"
    "  talvane list [--json]                     列出分组和入口\n"
    "  talvane export [文件]                     导出目录（JSON；不给文件时写到标准输出）\n"
    "  talvane import <文件>                     导入目录文件，只添加不覆盖\n"
    "  talvane backup [--force] <文件>           备份数据库（文件已存在时需 --force）\n";
inline constexpr std::string_view kUnknownCommand = "未知的命令或选项：{}";
inline constexpr std::string_view kOptionNeedsValue = "选项 {} 需要一个值";
inline constexpr std::string_view kParamNotNameValue = "--param 的值应为 名称=值：{}";
inline constexpr std::string_view kOneEntryExpected = "需要且只能指定一个入口";
inline constexpr std::string_view kEntryNotFound = "找不到入口：{}";
// Offers the two ways to name an entry that stay clear when names repeat: its ID, or group/name.
// They match the forms listed in kCommandUsage.
inline constexpr std::string_view kEntryAmbiguous =
    "入口名称不唯一：{}（请用 ID 或 分组/名称 指定，见 talvane list）";
// Ends in a colon as a prompt: what follows is the user's input, not a cause.
inline constexpr std::string_view kSecretPrompt = "{}（{}）：";
// The first place takes the parameter, the second the environment variable to use instead.
// Command-line arguments can show up in process lists and in the shell's history.
inline constexpr std::string_view kSecretOnCommandLine =
    "密码参数 {} 不能写在命令行上：请用环境变量 {} 或在提示时输入";
inline constexpr std::string_view kListKindBackground = "后台";
inline constexpr std::string_view kListKindTerminal = "终端";

// Catalogue files: export, import, backup.
inline constexpr std::string_view kNotCatalogueDocument = "该文件不是 Talvane 目录文件";
// The document's version, then the newest this program reads.
inline constexpr std::string_view kCatalogueDocumentNewer =
    "该目录文件的格式版本为 {}，当前 Talvane 只能读取版本 {} 及以前的目录文件，请先升级 Talvane";
// Prefixes can be chained: with kImportedEntryAt filled with 2 and 3 it reads "目录文件格式不正确：第 2 个分组的第
// 3 个入口：", and the fault comes last.
inline constexpr std::string_view kCatalogueDocumentMalformed = "目录文件格式不正确：";
// Where a fault lies: the group's position, then the entry's (from 1).
inline constexpr std::string_view kImportedGroupAt = "第 {} 个分组：";
inline constexpr std::string_view kImportedEntryAt = "第 {} 个分组的第 {} 个入口：";
inline constexpr std::string_view kCatalogueDocumentWhat = "目录文件";
// The same position as kImportedGroupAt but without the colon, so that it can be the subject of a
// sentence: "第 2 个分组必须是对象" from kNotObject.
inline constexpr std::string_view kImportedGroupWhat = "第 {} 个分组";
inline constexpr std::string_view kImportedEntryWhat = "第 {} 个分组的第 {} 个入口";
inline constexpr std::string_view kCatalogueReadFailed = "读取目录文件失败: ";
inline constexpr std::string_view kCatalogueWriteFailed = "写入目录文件失败: ";
inline constexpr std::string_view kExportTitle = "导出目录";
inline constexpr std::string_view kImportTitle = "导入目录";
inline constexpr std::string_view kCatalogueFilter = "Talvane 目录文件";
// The export's suggested file name, with the local date (yyyyMMdd).
inline constexpr std::string_view kExportFileName = "talvane-catalogue-{}.json";
// What talvane import tells, one line each: a group that was created and
// one that received the entries (its name and how many), the total, each
// secret variable that needs a value (group/entry and the variable) and
// each schedule left out (why, group/entry and the expression).
inline constexpr std::string_view kImportedNewGroup = "新建分组 {}：{} 个入口";
inline constexpr std::string_view kImportedIntoGroup = "合并到已有分组 {}：{} 个入口";
inline constexpr std::string_view kImportedTotal = "共导入 {} 个入口";
inline constexpr std::string_view kImportedSecretNeedsValue = "需要设置密码值：{} — {}";
// The reason goes into the parentheses first, so it has to be a short phrase without a final
// colon.
inline constexpr std::string_view kImportedScheduleLeftOut = "未导入定时运行（{}）：{} — {}";
inline constexpr std::string_view kBackupTargetExists = "{} 已存在；要覆盖它，请加 --force";
inline constexpr std::string_view kBackupFailed = "备份数据库失败: ";
// Says that a copy was made but failed its integrity check, while kBackupFailed covers the backup
// failing as a whole.
inline constexpr std::string_view kBackupDamaged = "备份副本未通过完整性检查: ";
inline constexpr std::string_view kOneFileExpected = "需要且只能指定一个文件";

// File pickers and the file manager.
inline constexpr std::string_view kPickerNotReady = "文件选择器尚未就绪";
inline constexpr std::string_view kPickerClosing = "应用正在退出，无法打开文件选择器";
// Waiting on the interface thread would block the event loop the dialog needs to answer, so the
// wait could never end.
inline constexpr std::string_view kPickerOnUiThread = "文件选择器不能在界面线程上等待";
inline constexpr std::string_view kPickedNotLocal = "所选项目不是本地文件";
inline constexpr std::string_view kPickScriptTitle = "选择脚本或程序";
// Only the label of the filter; the file patterns are not part of the text.
inline constexpr std::string_view kScriptFilter = "支持的脚本与程序";
inline constexpr std::string_view kAllFilesFilter = "所有文件";
inline constexpr std::string_view kPickDirectoryTitle = "选择工作目录";
inline constexpr std::string_view kPickIconTitle = "选择自定义图标";
inline constexpr std::string_view kImageFilter = "图片";
// The full-width colon brings its own spacing, so no blank follows it, unlike the ASCII form ": ".
inline constexpr std::string_view kRevealFailed = "无法在文件管理器中打开：";
inline constexpr std::string_view kNoFileManager = "没有可用的文件管理器";

}  // namespace talvane::texts
