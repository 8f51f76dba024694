import { invokeCommand } from "./invoke";

export const diagnosticsApi = {
  testDatabaseWrite: () => invokeCommand<string>("test_database_write", {}),
  testDatabaseInfo: () => invokeCommand<string>("test_database_info", {}),
};
