// The page's own texts for failures, in one place: a wording change or a
// second language starts here. The service's error texts come with its
// answers and are shown as they are; the page tells them apart by their kind
// (bridge/runtime.ts, errorKind), never by their wording.

/** Shown for a failure that carries no text of its own. */
export const GENERIC_ERROR_TEXT = "操作失败，请稍后重试";

/** Console warning written once when the page runs outside the desktop shell. */
export const PREVIEW_WARNING = "Talvane：当前页面不在桌面程序中运行，只能预览界面，所有服务调用都会失败。";

/** Notice for a completion notification whose run log this page no longer has. */
export const MISSING_LOG_NOTICE = "这次运行的日志已不在当前会话中。";

/** Message of every call made outside the desktop shell. */
export const PREVIEW_CALL_ERROR = "当前页面不在 Talvane 桌面程序中运行，无法调用服务";

// Entries that take input: the service answers the same texts for the same
// refusals (the page checks first and shows them beside the row).
export const PARAMETER_NAME_INVALID = "参数名称只能包含字母、数字和下划线，且不能以数字开头";
export const PARAMETER_NAME_DUPLICATE = "参数名称不能重复";
export const PARAMETER_LABEL_EMPTY = "参数标签不能为空";
export const CHOICE_WITHOUT_OPTIONS = "选项参数至少需要一个选项";
export const DEFAULT_NOT_A_CHOICE = "默认值必须是选项之一";
export const VARIABLE_NAME_INVALID = "环境变量名称只能包含字母、数字和下划线，且不能以数字开头";
export const VARIABLE_NAME_DUPLICATE = "环境变量名称不能重复";
export const SECRET_PLACEHOLDER_IN_ARGUMENTS = "密码参数不能放在参数字符串中";

/** A required parameter left empty in the run dialog. */
export const missingParameterText = (label: string) => `缺少必填参数：${label}`;

/** What a secret value is shown as in a run's output and history. */
export const SECRET_MASK = "••••••";

/** The editor's sections and the run dialog. */
export const PARAMETERS_SECTION = "运行参数";
export const ENVIRONMENT_SECTION = "环境变量";
export const ADD_PARAMETER = "添加参数";
export const ADD_VARIABLE = "添加变量";
export const RUN_BUTTON = "运行";
export const CANCEL_BUTTON = "取消";
export const SECRET_SET = "已设置";
export const SECRET_NOT_SET = "未设置";
export const RUN_AGAIN = "再次运行";

/** Each parameter kind as the editor's select shows it. */
export const PARAMETER_KIND_LABELS = {
  text: "文本",
  secret: "密码",
  choice: "选项",
  file: "文件",
  directory: "文件夹",
} as const;

/** Field labels of a parameter row and a variable row. */
export const FIELD_LABELS = {
  name: "名称",
  label: "标签",
  kind: "类型",
  defaultValue: "默认值",
  choices: "选项",
  required: "必填",
  value: "值",
  secret: "密码",
} as const;

/** Row controls in the editor's lists: each names the row it acts on. */
export const rowControlLabels = (what: string) => ({
  drag: `拖动排序：${what}`,
  up: `上移：${what}`,
  down: `下移：${what}`,
  remove: `删除：${what}`,
});

/** Closing the window while runs go: the page's question, with the entries the service will stop. */
export const quitDialogTitle = (count: number) => `有 ${count} 个入口正在运行`;
export const quitDialogDescription = (names: readonly string[]) =>
  `正在运行：${names.join("、")}。退出会先终止它们，它们的运行记录会保留。`;
export const QUIT_CONFIRM_BUTTON = "终止并退出";

/** The run dialog's title, with the entry's name. */
export const runDialogTitle = (entryName: string) => `运行“${entryName}”`;

/** The run dialog's picker beside a file or folder field, named after the field. */
export const pickButtonLabel = (label: string) => `选择：${label}`;

/** Who started a run, as its badge in the run history shows it; none for the window. */
export const RUN_ORIGIN_LABELS: Readonly<Record<string, string>> = {
  schedule: "定时",
  command: "命令行",
};

/** The badge of a run started outside the window; "" for the window's own. */
export const originLabel = (origin: string): string =>
  Object.hasOwn(RUN_ORIGIN_LABELS, origin) ? RUN_ORIGIN_LABELS[origin]! : "";

// Schedules. The service answers these texts for a refused schedule; the
// editor shows them beside the schedule field instead of under the form.
export const SCHEDULE_SECTION = "定时运行";
export const SCHEDULE_INVALID_PREFIX = "定时表达式无效：";
export const scheduleInvalidText = (text: string) => `${SCHEDULE_INVALID_PREFIX}${text}`;
export const SYSTEMD_UNAVAILABLE = "无法使用 systemd 用户服务，定时运行未保存";
export const SCHEDULE_PLACEHOLDER = "systemd 日历表达式，例如 daily、Mon..Fri 09:00、*:0/15";
export const SCHEDULE_HINT = "由 systemd 用户定时器运行，窗口关闭后也会运行；保存后显示下次运行时间。";
export const nextRunText = (time: string) => `下次运行：${time}`;

// Catalogue files: the settings menu beside the appearance menu, the export's
// notice and the import's report.
export const SETTINGS_MENU = "设置";
export const CATALOGUE_MENU_LABEL = "目录文件";
export const EXPORT_CATALOGUE = "导出目录…";
export const IMPORT_CATALOGUE = "导入目录…";
export const exportedNotice = (path: string) => `目录已导出到 ${path}`;
export const IMPORT_DONE_TITLE = "目录已导入";
export const IMPORT_FAILED_TITLE = "无法导入目录";
/** The same lines as `talvane import` prints. */
export const importedTotal = (count: number) => `共导入 ${count} 个入口`;
export const IMPORTED_GROUPS = "导入的分组";
export const IMPORTED_NEW_GROUP = "新建分组";
export const IMPORTED_INTO_GROUP = "合并到已有分组";
export const importedEntryCount = (count: number) => `${count} 个入口`;
export const SECRETS_NEED_VALUES = "以下密码变量需要在入口的编辑窗口中设置值：";
export const schedulesLeftOut = (reason: string) => `以下定时运行未导入（${reason}），可在入口的编辑窗口中重新设置：`;
export const CLOSE_BUTTON = "关闭";
// The service refuses a file with these texts, which the import's dialog
// shows as they come.
export const NOT_CATALOGUE_DOCUMENT = "该文件不是 Talvane 目录文件";
export const catalogueDocumentNewer = (version: number, supported: number) =>
  `该目录文件的格式版本为 ${version}，当前 Talvane 只能读取版本 ${supported} 及以前的目录文件，请先升级 Talvane`;
export const CATALOGUE_DOCUMENT_MALFORMED = "目录文件格式不正确：";

/** The choice options field of a parameter row: one option per line. */
export const CHOICES_HINT = "每行一个选项";

/** Closing an editor that holds changes asks first, in the page's confirmation dialog. */
export const DISCARD_TITLE = "放弃未保存的更改？";
export const DISCARD_DESCRIPTION = "关闭后，这次所做的修改不会保存。";
export const DISCARD_CONFIRM = "放弃更改";
export const KEEP_EDITING = "继续编辑";

/** The summary of an editor's refusals beside its buttons: each names where the fault is. */
export const ERRORS_SUMMARY_TITLE = "请先修改以下内容：";

/** The service's refusals of an entry that are about one field of the editor. */
export const ENTRY_NAME_EMPTY = "入口名称不能为空";
export const ENTRY_SCRIPT_PATH_EMPTY = "脚本路径或命令不能为空";
export const ENTRY_GROUP_MISSING = "所属分组不存在";
export const GROUP_NAME_EMPTY = "分组名称不能为空";

/** The notice after saving an entry whose command a run would not find (it is saved all the same). */
export const commandNotFoundNotice = (command: string) => `已保存。找不到命令 ${command}：它可能尚未安装`;
