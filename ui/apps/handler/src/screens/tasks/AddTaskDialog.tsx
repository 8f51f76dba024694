// "Add New Task": a task the signed-in user sets themself, with a priority
// and time that stay in the page.
import * as Dialog from "@radix-ui/react-dialog";
import { Paperclip, X } from "lucide-react";
import { useState, type FormEvent } from "react";
import { tasksApi } from "../../api/tasks";
import { errorBox, input, label, primaryButton, secondaryButton } from "../../components/ui";
import { useAuth } from "../../context/AuthContext";
import { pickFiles } from "../../lib/shell";
import { fileNameOf } from "../activities/activityForms";
import { dayKey, setTaskMeta, type Priority } from "./taskMeta";
import { formFailureText } from "../../lib/errors";

export function AddTaskDialog({ defaultDate, onClose, onCreated }: { defaultDate: string | null; onClose: () => void; onCreated: () => void }) {
  const { token, user } = useAuth();
  const [title, setTitle] = useState("");
  const [date, setDate] = useState(defaultDate ?? dayKey(new Date()));
  const [time, setTime] = useState("");
  const [priority, setPriority] = useState<Priority>("medium");
  const [notes, setNotes] = useState("");
  const [filePath, setFilePath] = useState("");
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const chooseFile = async () => {
    try {
      const chosen = await pickFiles({ multiple: false, filters: [{ name: "PDF", extensions: ["pdf"] }] });
      if (chosen && chosen[0]) setFilePath(chosen[0]);
    } catch (failure) {
      console.error("File select failed:", failure);
    }
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!title.trim() || !date) {
      setError("Task title and due date are required");
      return;
    }
    if (!token || !user?.id) {
      setError("Not authenticated");
      return;
    }
    setSaving(true);
    setError(null);
    try {
      const task = await tasksApi.createTask(token, {
        title: title.trim(),
        assigned_to: user.id,
        due_date: date,
        description: notes.trim() || undefined,
        file_path: filePath || undefined,
      });
      setTaskMeta(task.id, time ? { priority, time } : { priority });
      onCreated();
    } catch (failure) {
      console.error("Failed to create task:", failure);
      setError(formFailureText(failure, "Failed to create task."));
    } finally {
      setSaving(false);
    }
  };

  return (
    <Dialog.Root open onOpenChange={(open) => !open && !saving && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-black/60" />
        <Dialog.Content aria-describedby={undefined} className="fixed left-1/2 top-1/2 z-50 w-[min(34rem,94vw)] -translate-x-1/2 -translate-y-1/2 rounded-xl border border-slate-200 bg-white p-5 shadow-xl dark:border-slate-700 dark:bg-slate-900" data-testid="add-task-dialog">
          <div className="mb-4 flex items-center">
            <Dialog.Title className="flex-1 text-lg font-bold">Add New Task</Dialog.Title>
            <button type="button" aria-label="Close" className="rounded p-1 hover:bg-slate-100 dark:hover:bg-slate-800" onClick={onClose}>
              <X size={18} />
            </button>
          </div>
          <form onSubmit={submit} className="space-y-3">
            {error && <div role="alert" className={errorBox}>{error}</div>}
            <div>
              <label className={label} htmlFor="task-title">Task Title<span className="text-red-500">*</span></label>
              <input id="task-title" className={input} required placeholder="e.g., Review search warrant" value={title} onChange={(e) => setTitle(e.target.value)} />
            </div>
            <div className="grid grid-cols-3 gap-2">
              <div>
                <label className={label} htmlFor="task-date">Due Date<span className="text-red-500">*</span></label>
                <input id="task-date" type="date" className={input} required value={date} onChange={(e) => setDate(e.target.value)} />
              </div>
              <div>
                <label className={label} htmlFor="task-time">Time (Optional)</label>
                <input id="task-time" type="time" className={input} value={time} onChange={(e) => setTime(e.target.value)} />
              </div>
              <div>
                <label className={label} htmlFor="task-priority">Priority<span className="text-red-500">*</span></label>
                <select id="task-priority" className={input} value={priority} onChange={(e) => setPriority(e.target.value as Priority)}>
                  <option value="high">High Priority</option>
                  <option value="medium">Medium Priority</option>
                  <option value="low">Low Priority</option>
                </select>
              </div>
            </div>
            <div>
              <label className={label} htmlFor="task-notes">Notes</label>
              <textarea id="task-notes" rows={4} className={input} placeholder="Add any additional details..." value={notes} onChange={(e) => setNotes(e.target.value)} />
            </div>
            <div>
              <div className={label}>Attach Document (PDF)</div>
              <button type="button" className={secondaryButton + " w-full"} onClick={chooseFile}>
                <Paperclip size={14} /> {filePath ? fileNameOf(filePath) : "Click to upload PDF"}
              </button>
            </div>
            <div className="flex justify-end gap-2 pt-2">
              <button type="button" className={secondaryButton} disabled={saving} onClick={onClose}>Cancel</button>
              <button type="submit" className={primaryButton} disabled={saving}>{saving ? "Adding..." : "Add Task"}</button>
            </div>
          </form>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
