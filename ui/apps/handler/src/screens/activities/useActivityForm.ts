// The state and the save step that the five entry forms share.
import { useCallback, useEffect, useRef, useState } from "react";
import { activitiesApi } from "../../api/activities";
import { teamsApi } from "../../api/teams";
import type { Team } from "../../api/types";
import { useAuth } from "../../context/AuthContext";
import { localDateTimeMinute } from "../../lib/months";
import { pickedFileSize } from "../../lib/shell";
import {
  FORM_TEXTS,
  choosableTeams,
  fileNameOf,
  mediaTypeOf,
  saveFailureText,
  textOf,
  type ActivityRecord,
  type ActivityType,
  type CommonFields,
} from "./activityForms";

/** Loads the teams the user may log for; one team left is chosen at once. */
export function useTeamChoice(initialTeamId: string, reloadKey: unknown) {
  const { token, isSupervisor } = useAuth();
  const [teams, setTeams] = useState<Team[]>([]);
  const [teamId, setTeamId] = useState(initialTeamId);

  useEffect(() => {
    if (!token) return;
    let cancelled = false;
    (isSupervisor ? teamsApi.getTeams(token) : teamsApi.getMyK9s(token)).then(
      (all) => {
        if (cancelled) return;
        const usable = choosableTeams(all);
        setTeams(usable);
        if (usable.length === 1) setTeamId(usable[0].id);
      },
      (error) => console.error("Failed to load teams:", error),
    );
    return () => {
      cancelled = true;
    };
  }, [token, isSupervisor, reloadKey]);

  const locked = !isSupervisor && teams.length === 1;
  return { teams, teamId, setTeamId, locked };
}

/** Team, date, case number and notes of a form, from the edited record or fresh. */
export function useCommonFields(record: ActivityRecord | undefined) {
  const teamChoice = useTeamChoice(textOf(record, "team_id"), record);
  const [activityDate, setActivityDate] = useState(() =>
    record ? textOf(record, "activity_date").slice(0, 16) : localDateTimeMinute(),
  );
  const [caseNumber, setCaseNumber] = useState(textOf(record, "case_number"));
  const [notes, setNotes] = useState(textOf(record, "notes"));
  const [media, setMedia] = useState<string[]>([]);
  const fields: CommonFields = { teamId: teamChoice.teamId, activityDate, caseNumber, notes };
  return { ...teamChoice, activityDate, setActivityDate, caseNumber, setCaseNumber, notes, setNotes, media, setMedia, fields };
}

interface SaveSteps<R> {
  check: () => string | null;
  request: () => R;
  log: (token: string, request: R) => Promise<{ id: string }>;
  update: (token: string, id: string, request: R) => Promise<unknown>;
}

/**
 * The save step. A new record whose media upload fails stays logged: the
 * next submit corrects that record with the form's fields and uploads only
 * the files not yet attached, so a retry never logs the activity twice.
 */
export function useActivitySave(type: ActivityType, record: ActivityRecord | undefined, media: string[], onSuccess: () => void) {
  const { token } = useAuth();
  const [submitting, setSubmitting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const logged = useRef<{ id: string; uploaded: Set<string> } | null>(null);
  const texts = FORM_TEXTS[type];
  const editing = record !== undefined;

  const save = useCallback(
    async <R,>(steps: SaveSteps<R>) => {
      const problem = steps.check();
      if (problem) {
        setError(problem);
        return;
      }
      if (!token) {
        setError("Not authenticated");
        return;
      }
      setSubmitting(true);
      setError(null);
      try {
        const request = steps.request();
        if (editing) {
          await steps.update(token, textOf(record, "id"), request);
        } else {
          if (logged.current) await steps.update(token, logged.current.id, request);
          else logged.current = { id: (await steps.log(token, request)).id, uploaded: new Set() };
          const done = logged.current;
          for (const path of media) {
            if (done.uploaded.has(path)) continue;
            const name = fileNameOf(path);
            const size = await pickedFileSize(path);
            if (size === null) throw new Error(`Could not read the file ${name}`);
            const { isVideo, fileType } = mediaTypeOf(name, type);
            await activitiesApi.uploadActivityMedia(token, {
              activity_type: type,
              activity_id: done.id,
              file_path: path,
              file_name: name,
              file_type: fileType,
              file_size: size,
              is_video: isVideo,
            });
            done.uploaded.add(path);
          }
        }
        window.alert(editing ? texts.successEdit : texts.successNew);
        onSuccess();
      } catch (failure) {
        console.error(`Failed to save ${texts.object}:`, failure);
        setError(saveFailureText(failure, editing, texts.object));
      } finally {
        setSubmitting(false);
      }
    },
    [token, editing, record, media, type, texts, onSuccess],
  );

  return { submitting, error, save, editing, texts };
}
