import { FileDown, FileUp, Settings } from "lucide-react";
import { useState } from "react";
import { lazyDialog } from "../../lib/lazyPart";
import { useLauncherStore, type ImportOutcome } from "../../store/launcherStore";
import { CATALOGUE_MENU_LABEL, EXPORT_CATALOGUE, IMPORT_CATALOGUE, SETTINGS_MENU } from "../../texts";
import { Button } from "../ui/Button";
import { Menu, MenuContent, MenuItem, MenuLabel, MenuTrigger } from "../ui/Menu";

const ImportReportDialog = lazyDialog(() => import("./ImportReportDialog").then((m) => m.ImportReportDialog));

/**
 * The settings menu beside the appearance menu: the catalogue exported to a
 * file or a file's catalogue added, each through the system's file dialog.
 * An import ends with a dialog of what it added (or why it added nothing).
 */
export function CatalogueMenu() {
  const exportCatalogue = useLauncherStore((state) => state.exportCatalogue);
  const importCatalogue = useLauncherStore((state) => state.importCatalogue);
  const [outcome, setOutcome] = useState<ImportOutcome | null>(null);
  const [reportOpen, setReportOpen] = useState(false);

  const runImport = async () => {
    const ended = await importCatalogue();
    if (!ended) return;
    setOutcome(ended);
    setReportOpen(true);
  };

  return (
    <>
      <Menu>
        <MenuTrigger asChild>
          <Button
            type="button"
            variant="quiet"
            size="icon"
            title={SETTINGS_MENU}
            aria-label={SETTINGS_MENU}
            className="size-10 shrink-0 rounded-xl hover:bg-white/50 dark:hover:bg-white/6"
          >
            <Settings className="size-4" aria-hidden="true" />
          </Button>
        </MenuTrigger>
        <MenuContent side="top" align="end" className="w-[200px]">
          <MenuLabel>{CATALOGUE_MENU_LABEL}</MenuLabel>
          <MenuItem onSelect={() => void exportCatalogue()}>
            <FileDown aria-hidden="true" />
            <span>{EXPORT_CATALOGUE}</span>
          </MenuItem>
          <MenuItem onSelect={() => void runImport()}>
            <FileUp aria-hidden="true" />
            <span>{IMPORT_CATALOGUE}</span>
          </MenuItem>
        </MenuContent>
      </Menu>
      <ImportReportDialog open={reportOpen} onOpenChange={setReportOpen} outcome={outcome} />
    </>
  );
}
