// Approved reviews from linked handler machines, as the team statistics screen
// shows them. No command answers them yet (see the contract test's known commands).

export interface LinkedReport {
  id: string;
  handler_name: string;
  k9_name: string;
  /** YYYY-MM */
  month: string;
  patrol: number;
  detection: number;
  track: number;
  apprehension: number;
  training_minutes: number;
}
