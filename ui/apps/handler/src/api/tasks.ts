import { invokeCommand } from "./invoke";
import type { AssigneeOption, CreateTaskRequest, TaskFile, TaskWithDetails, UpdateTaskRequest } from "./types";

export const tasksApi = {
  getAssigneeOptions: (token: string) => invokeCommand<AssigneeOption[]>("get_assignee_options", { token }),
  createTask: (token: string, request: CreateTaskRequest) => invokeCommand<TaskWithDetails>("create_task", { token, request }),
  getMyTasks: (token: string) => invokeCommand<TaskWithDetails[]>("get_my_tasks", { token }),
  getAllTasks: (token: string) => invokeCommand<TaskWithDetails[]>("get_all_tasks", { token }),
  updateTask: (token: string, taskId: string, request: UpdateTaskRequest) =>
    invokeCommand<TaskWithDetails>("update_task", { token, taskId, request }),
  deleteTask: (token: string, taskId: string) => invokeCommand<null>("delete_task", { token, taskId }),
  uploadTaskFile: (token: string, taskId: string, filePath: string) =>
    invokeCommand<TaskFile>("upload_task_file", { token, taskId, filePath }),
  deleteTaskFile: (token: string, fileId: string) => invokeCommand<null>("delete_task_file", { token, fileId }),
};
