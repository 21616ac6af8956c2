// The page side of the desktop shell's bridge.
//
// Calls: window.webkit.messageHandlers.talvane.postMessage({id, args}) answers
// with a promise; id is the 32-bit FNV-1a hash of "talvane.LauncherService."
// plus the method name, args the method's arguments by position. The promise
// resolves with the method's JSON result (already a JS value) or rejects with
// an Error whose message is the service's error text. The page asks for
// object answers ({id, args, objectAnswer: true}): the shell then answers
// {result} or {error, errorKind}, and a failure becomes a ServiceError that
// carries the kind beside the text.
//
// Events: the shell calls window.__talvane.dispatch(batch) with an array of
// {name, data} in the order they were emitted. It holds events until this
// module has installed the dispatcher and posted {ready: true}.

import { PREVIEW_CALL_ERROR, PREVIEW_WARNING } from "../texts";
import { ERROR_KINDS, type ErrorKind, type ServiceEvents } from "./types";

export { PREVIEW_CALL_ERROR, PREVIEW_WARNING };

// The names the shell and the page must agree on, defined once on each side:
// the shell's are in src/service/bridge_names.h, and both are checked
// against src/service/bridge_contract.json by their tests.

/** The script message handler the shell registers. */
export const BRIDGE_HANDLER_NAME = "talvane";
/** Put in front of a method's name before it is hashed into its id. */
export const METHOD_ID_PREFIX = "talvane.LauncherService.";
/** The global object through which the shell hands over events. */
const RUNTIME_GLOBAL = "__talvane";
/** What the shell calls with each batch of events. */
export const DISPATCH_FUNCTION = `window.${RUNTIME_GLOBAL}.dispatch`;

/** Set in a call's message to have it answered {result} or {error, errorKind}. */
export const OBJECT_ANSWER_FLAG = "objectAnswer";
/** The keys of an object answer. */
export const RESULT_KEY = "result";
export const ERROR_KEY = "error";
export const ERROR_KIND_KEY = "errorKind";

/** A failed call: the service's text as message, and what kind of failure it was. */
export class ServiceError extends Error {
  readonly kind: ErrorKind;

  constructor(message: string, kind: ErrorKind) {
    super(message);
    this.name = "ServiceError";
    this.kind = kind;
  }
}

/** The kind of a failure: a ServiceError's own; "system" for anything else that failed. */
export function errorKind(failure: unknown): ErrorKind {
  return failure instanceof ServiceError ? failure.kind : "system";
}

/** Most events kept while nobody listens yet; older ones are dropped first. */
const HELD_EVENT_LIMIT = 10_000;

export interface BridgeEvent<T = unknown> {
  name: string;
  data: T;
}

interface ScriptMessageHandler {
  postMessage(message: unknown): Promise<unknown>;
}

interface PageRuntime {
  dispatch(batch: unknown): void;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, ScriptMessageHandler | undefined> };
    [RUNTIME_GLOBAL]?: PageRuntime;
  }
}

/** 32-bit FNV-1a over the UTF-8 bytes of text, as an unsigned integer. */
export function fnv1a32(text: string): number {
  let hash = 0x811c9dc5;
  for (const byte of new TextEncoder().encode(text)) {
    hash ^= byte;
    hash = Math.imul(hash, 0x01000193);
  }
  return hash >>> 0;
}

/** The id under which the shell knows a method of LauncherService. */
export function methodId(method: string): number {
  return fnv1a32(METHOD_ID_PREFIX + method);
}

function messageHandler(): ScriptMessageHandler | undefined {
  return window.webkit?.messageHandlers?.[BRIDGE_HANDLER_NAME];
}

let previewWarned = false;

function warnPreviewOnce(): void {
  if (previewWarned) return;
  previewWarned = true;
  console.warn(PREVIEW_WARNING);
}

function asError(reason: unknown): unknown {
  return typeof reason === "string" ? new Error(reason) : reason;
}

function isErrorKind(value: unknown): value is ErrorKind {
  return (ERROR_KINDS as readonly unknown[]).includes(value);
}

// An object answer's result, or its failure as a rejected ServiceError. A
// value that is not an object answer is taken as the result itself.
function unwrap(answer: unknown): unknown {
  if (typeof answer !== "object" || answer === null || Array.isArray(answer)) return answer;
  const fields = answer as Record<string, unknown>;
  const keys = Object.keys(fields);
  if (keys.length === 1 && keys[0] === RESULT_KEY) return fields[RESULT_KEY];
  const text = fields[ERROR_KEY];
  if (keys.length === 2 && typeof text === "string" && ERROR_KIND_KEY in fields) {
    const kind = fields[ERROR_KIND_KEY];
    throw new ServiceError(text, isErrorKind(kind) ? kind : "system");
  }
  return answer;
}

/**
 * Calls a method of LauncherService with positional arguments. Resolves with
 * its result; rejects with a ServiceError carrying the service's text and the
 * error's kind (or, for a failure of the transport itself, a plain Error).
 *
 * Order: an answer reaches the page after the events its call emitted. The
 * shell passes every reply through its event sink (the reply gate of
 * src/shell/gtk/page_bridge.cpp, PageEventSink::afterPendingEvents), which
 * holds it until each event pushed before the reply was posted has been
 * evaluated in the page (its dispatch batch has finished); it answers at once
 * only when nothing is on its way or the page is not listening yet. So when a
 * promise settles, those events have gone through dispatch() to the listeners
 * (which may still hold them for a frame: see the store's event batching).
 */
export function call<T = unknown>(method: string, ...args: unknown[]): Promise<T> {
  const handler = messageHandler();
  if (!handler) {
    warnPreviewOnce();
    return Promise.reject(new ServiceError(PREVIEW_CALL_ERROR, "system"));
  }
  try {
    return Promise.resolve(handler.postMessage({ id: methodId(method), args, [OBJECT_ANSWER_FLAG]: true })).then(
      (value) => unwrap(value) as T,
      (reason: unknown) => Promise.reject(asError(reason)),
    );
  } catch (reason) {
    return Promise.reject(asError(reason));
  }
}

type Listener = (event: BridgeEvent) => void;

const listeners = new Map<string, Set<Listener>>();

// Events that arrive before anyone has subscribed are kept here and handed
// over in a microtask after the first subscription, so that every listener a
// view registers in one go sees them. null once released.
let held: BridgeEvent[] | null = [];
let releaseScheduled = false;

function isBridgeEvent(value: unknown): value is BridgeEvent {
  return typeof value === "object" && value !== null && typeof (value as BridgeEvent).name === "string";
}

function deliver(events: readonly BridgeEvent[]): void {
  for (const event of events) {
    const set = listeners.get(event.name);
    if (!set) continue;
    for (const listener of [...set]) {
      try {
        listener(event);
      } catch (error) {
        console.error(error);
      }
    }
  }
}

function dispatch(batch: unknown): void {
  if (!Array.isArray(batch)) return;
  const events = batch.filter(isBridgeEvent);
  if (held !== null) {
    held.push(...events);
    if (held.length > HELD_EVENT_LIMIT) held.splice(0, held.length - HELD_EVENT_LIMIT);
    return;
  }
  deliver(events);
}

function scheduleRelease(): void {
  if (releaseScheduled) return;
  releaseScheduled = true;
  queueMicrotask(() => {
    const pending = held ?? [];
    held = null;
    deliver(pending);
  });
}

/** Subscribes to a service event; returns the function that unsubscribes. */
export function on<K extends keyof ServiceEvents>(
  name: K,
  callback: (event: BridgeEvent<ServiceEvents[K]>) => void,
): () => void;
export function on(name: string, callback: (event: BridgeEvent) => void): () => void;
export function on(name: string, callback: (event: BridgeEvent<never>) => void): () => void {
  const listener = callback as Listener;
  let set = listeners.get(name);
  if (!set) {
    set = new Set();
    listeners.set(name, set);
  }
  set.add(listener);
  if (held !== null) scheduleRelease();
  return () => {
    const current = listeners.get(name);
    if (!current) return;
    current.delete(listener);
    if (current.size === 0) listeners.delete(name);
  };
}

/** True when the page runs inside the desktop shell. */
export function insideDesktopShell(): boolean {
  return messageHandler() !== undefined;
}

function install(): void {
  window[RUNTIME_GLOBAL] = { dispatch };
  const handler = messageHandler();
  if (!handler) {
    warnPreviewOnce();
    return;
  }
  try {
    Promise.resolve(handler.postMessage({ ready: true })).catch(() => undefined);
  } catch {
    // The shell did not take the message; it will keep holding its events.
  }
}

install();
