import { Component, type ErrorInfo, type ReactNode } from "react";
import { Button } from "./ui/Button";

interface ErrorBoundaryState {
  failed: boolean;
}

/** Shows a small error screen with a reload button instead of a blank window. */
export class ErrorBoundary extends Component<{ children: ReactNode }, ErrorBoundaryState> {
  override state: ErrorBoundaryState = { failed: false };

  static getDerivedStateFromError(): ErrorBoundaryState {
    return { failed: true };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error(error, info.componentStack);
  }

  override render() {
    if (!this.state.failed) return this.props.children;
    return (
      <div role="alert" className="flex h-full flex-col items-center justify-center gap-4 p-8 text-center">
        <p className="text-base font-semibold">页面出现错误</p>
        <p className="text-sm text-ink-muted dark:text-ink-muted-dark">界面遇到了意外问题，重新加载后即可继续使用。</p>
        <Button type="button" variant="secondary" onClick={() => window.location.reload()}>
          重新加载
        </Button>
      </div>
    );
  }
}
