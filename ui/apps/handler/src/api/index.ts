// The page's API groups. Each back-end command area has one file here that
// makes its calls (files named after the areas, see the contract test);
// screens call commands only through these groups.
export { activitiesApi } from "./activities";
export { annualCertificationsApi } from "./annualCertifications";
export { bugReportApi, diagnosticsApi } from "./diagnostics";
export { dictationApi } from "./dictation";
export { filesApi } from "./files";
export { fundraisingApi } from "./fundraising";
export { k9TrainingApi } from "./k9Training";
export { linkedReportsApi } from "./linkedReports";
export { offensesApi } from "./offenses";
export { profileApi } from "./profile";
export { reportsApi } from "./reports";
export { resourcesApi } from "./resources";
export { supervisorLinkApi } from "./supervisorLink";
export { tasksApi } from "./tasks";
export { teamsApi } from "./teams";
export { trainingApi } from "./training";
export { trainingSitesApi } from "./trainingSites";
export { authApi, securityApi } from "./users";
export type * from "./types";
