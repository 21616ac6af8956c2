// A stand-in for the desktop shell's script message handler
// (window.webkit.messageHandlers.talvane), decoding method ids back to names.

// Deliberately imports nothing from the bridge, so that installing it does not
// load the runtime first and so that it checks the runtime's ids on its own.

type Reply = (...args: never[]) => unknown;

/** A failure the fake answers as the shell does: its text and its kind. */
export class FakeServiceFailure extends Error {
  constructor(
    message: string,
    readonly kind: string,
  ) {
    super(message);
  }
}

export const SERVICE_METHODS = [
  "GetState",
  "CreateGroup",
  "UpdateGroup",
  "DeleteGroup",
  "ReorderGroups",
  "CreateEntry",
  "UpdateEntry",
  "DeleteEntry",
  "MoveEntry",
  "DuplicateEntry",
  "ReorderEntries",
  "ExecuteEntry",
  "StopEntry",
  "GetLiveRuns",
  "RevealEntry",
  "SelectScript",
  "SelectDirectory",
  "SelectIconImage",
  "GetRunHistory",
  "ClearRunHistory",
  "GetLastRuns",
  "QuitApplication",
  "ExportCatalogue",
  "ImportCatalogue",
  "CheckCommand",
] as const;

export type ServiceMethod = (typeof SERVICE_METHODS)[number];

export interface RecordedCall {
  method: string;
  args: unknown[];
}

// FNV-1a, 32 bits, written the plain way (multiplication modulo 2^32).
function fnv1a(text: string): number {
  let hash = 2166136261n;
  for (const byte of new TextEncoder().encode(text)) {
    hash = ((hash ^ BigInt(byte)) * 16777619n) % 4294967296n;
  }
  return Number(hash);
}

const methodById = new Map<number, string>(
  SERVICE_METHODS.map((name) => [fnv1a(`talvane.LauncherService.${name}`), name]),
);

export class FakeBridge {
  /** Every message posted, as it was posted. */
  readonly messages: unknown[] = [];
  /** Decoded method calls, in order. */
  readonly calls: RecordedCall[] = [];
  private readonly replies = new Map<string, Reply>();

  readonly handler = {
    postMessage: (message: unknown): Promise<unknown> => {
      this.messages.push(message);
      const { id, args, ready, objectAnswer } = message as {
        id?: number;
        args?: unknown[];
        ready?: boolean;
        objectAnswer?: boolean;
      };
      if (ready) return Promise.resolve(null);
      const method = methodById.get(id ?? -1) ?? `#${String(id)}`;
      const callArgs = args ?? [];
      this.calls.push({ method, args: callArgs });
      const reply = this.replies.get(method);
      const answered = reply
        ? Promise.resolve().then(() => (reply as (...a: unknown[]) => unknown)(...callArgs))
        : Promise.reject(new FakeServiceFailure(`未知的方法: ${method}`, "notFound"));
      if (!objectAnswer) return answered;
      // As the shell answers a message with objectAnswer: {result} or
      // {error, errorKind}; any other rejection stays a rejection.
      return answered.then(
        (result) => ({ result }),
        (reason: unknown) => {
          if (reason instanceof FakeServiceFailure) return { error: reason.message, errorKind: reason.kind };
          throw reason;
        },
      );
    },
  };

  /** Answers calls of method with what reply returns (or rejects with what it throws). */
  reply(method: ServiceMethod, reply: Reply): this {
    this.replies.set(method, reply);
    return this;
  }

  /** Makes calls of method fail with the service text and the error's kind. */
  fail(method: ServiceMethod, text: string, kind = "system"): this {
    return this.reply(method, () => {
      throw new FakeServiceFailure(text, kind);
    });
  }

  callsOf(method: ServiceMethod): unknown[][] {
    return this.calls.filter((call) => call.method === method).map((call) => call.args);
  }

  install(): this {
    window.webkit = { messageHandlers: { talvane: this.handler } };
    return this;
  }

  reset(): void {
    this.messages.length = 0;
    this.calls.length = 0;
    this.replies.clear();
  }
}

/** The fake the test set-up installs before any module loads. */
export const fakeBridge = new FakeBridge();

/** The shell's side of events: what evaluate_javascript would run. */
export function shellDispatch(batch: unknown): void {
  window.__talvane?.dispatch(batch);
}

export interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(reason: unknown): void;
}

export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
