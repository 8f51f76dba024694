// The working view of one fundraiser: its money totals, tasks, expenses,
// income and documents; closing it saves the final report and marks it
// completed.
import { ArrowLeft, CalendarDays, Check, Download, DollarSign, Loader2, Lock, Pencil, Plus, Trash2, TrendingDown, TrendingUp, Users } from "lucide-react";
import { useCallback, useEffect, useMemo, useState, type FormEvent, type ReactNode } from "react";
import { useNavigate, useParams } from "react-router";
import { fundraisingApi } from "../../api/fundraising";
import type {
  Fundraiser,
  FundraiserCost,
  FundraiserDonation,
  FundraiserFile,
  FundraiserStats,
  FundraiserTask,
  User,
} from "../../api/types";
import { authApi } from "../../api/users";
import { card, input, mutedText, primaryButton, secondaryButton } from "../../components/ui";
import { useAuth } from "../../context/AuthContext";
import { buildFundraiserReportPdf } from "./finalReport";
import { FundraiserFilesSection } from "./FundraiserFilesSection";
import {
  amountFromText,
  capitalized,
  figureMoney,
  isClosed,
  shortDate,
  shownIncome,
  sortExpenses,
  taskStatusText,
  taskStatusTone,
  todayText,
  toggledAssignee,
  twoDecimalMoney,
  type IncomeFilter,
  type MoneySort,
} from "./fundraising";
import { Badge, DialogFrame, Field } from "./parts";
import { failedBecause } from "../../lib/errors";
import { preparePdfDocuments } from "../../lib/pdfFonts";

export const COST_TYPES = ["T-Shirts", "Venue Rental", "Food", "Beverages", "Marketing", "Equipment", "Entertainment", "Permits", "Other"];

interface TaskForm {
  title: string;
  description: string;
  assigned_to: string[];
  due_date: string;
  status: string;
}
const emptyTask = (): TaskForm => ({ title: "", description: "", assigned_to: [], due_date: "", status: "pending" });

interface CostForm {
  cost_type: string;
  description: string;
  amount: string;
  date: string;
}
const emptyCost = (): CostForm => ({ cost_type: "", description: "", amount: "", date: todayText() });

interface DonationForm {
  date: string;
  amount: string;
  received: boolean;
  business_name: string;
  contact_name: string;
  address: string;
  contact_phone: string;
  contact_email: string;
}
const emptyDonation = (): DonationForm => ({
  date: todayText(),
  amount: "",
  received: false,
  business_name: "",
  contact_name: "",
  address: "",
  contact_phone: "",
  contact_email: "",
});

type Editing<R, F> = { record: R | null; form: F } | null;

export function FundraiserDashboard() {
  const { fundraiserId } = useParams();
  const { token, user } = useAuth();
  const navigate = useNavigate();
  const [fundraiser, setFundraiser] = useState<Fundraiser | null>(null);
  const [stats, setStats] = useState<FundraiserStats | null>(null);
  const [tasks, setTasks] = useState<FundraiserTask[]>([]);
  const [costs, setCosts] = useState<FundraiserCost[]>([]);
  const [donations, setDonations] = useState<FundraiserDonation[]>([]);
  const [files, setFiles] = useState<FundraiserFile[]>([]);
  const [users, setUsers] = useState<User[]>([]);
  const [loading, setLoading] = useState(true);
  const [expenseSort, setExpenseSort] = useState<MoneySort>("date");
  const [incomeSort, setIncomeSort] = useState<MoneySort>("date");
  const [incomeFilter, setIncomeFilter] = useState<IncomeFilter>("all");

  // The screen makes documents: their writer is readied while it is looked at.
  useEffect(() => preparePdfDocuments(), []);
  const [taskEdit, setTaskEdit] = useState<Editing<FundraiserTask, TaskForm>>(null);
  const [costEdit, setCostEdit] = useState<Editing<FundraiserCost, CostForm>>(null);
  const [donationEdit, setDonationEdit] = useState<Editing<FundraiserDonation, DonationForm>>(null);

  const loadDashboardData = useCallback(async () => {
    if (!token || !fundraiserId) return;
    setLoading(true);
    try {
      const [f, s, t, c, d, fl] = await Promise.all([
        fundraisingApi.getFundraiserById(token, fundraiserId),
        fundraisingApi.getFundraiserStats(token, fundraiserId),
        fundraisingApi.getFundraiserTasks(token, fundraiserId),
        fundraisingApi.getFundraiserCosts(token, fundraiserId),
        fundraisingApi.getFundraiserDonations(token, fundraiserId),
        fundraisingApi.getFundraiserFiles(token, fundraiserId),
      ]);
      setFundraiser(f);
      setStats(s);
      setTasks(t);
      setCosts(c);
      setDonations(d);
      setFiles(fl);
      try {
        setUsers((await authApi.getAllUsers(token)).filter((u) => u.is_active));
      } catch (error) {
        console.error("Failed to load users:", error);
        setUsers([]);
      }
    } catch (error) {
      console.error("Failed to load fundraiser dashboard:", error);
      alert("Error loading fundraiser: " + String(error));
    } finally {
      setLoading(false);
    }
  }, [token, fundraiserId]);

  useEffect(() => {
    loadDashboardData();
  }, [loadDashboardData]);

  const expenses = useMemo(() => sortExpenses(costs, expenseSort), [costs, expenseSort]);
  const income = useMemo(() => shownIncome(donations, incomeFilter, incomeSort), [donations, incomeFilter, incomeSort]);

  if (loading) {
    return (
      <div className="flex h-64 items-center justify-center" aria-label="Loading">
        <Loader2 className="animate-spin text-blue-500" size={32} />
      </div>
    );
  }
  if (!fundraiser || !stats) return <p className="p-8">Fundraiser not found</p>;

  const closed = isClosed(fundraiser);
  const saveReport = () => buildFundraiserReportPdf(fundraiser, stats, donations, costs);

  const closeFundraiser = async () => {
    if (!token || !fundraiserId) return;
    if (!confirm("Are you sure you want to close this fundraiser? This will mark it as completed and generate a final report. No further edits will be allowed.")) return;
    try {
      await fundraisingApi.updateFundraiser(token, fundraiserId, { status: "completed" });
    } catch (error) {
      console.error("Failed to close fundraiser:", error);
      alert("Failed to close fundraiser. Please try again.");
      return;
    }
    // The final report is made once the close has been recorded, and shows the status it closed with.
    try {
      await buildFundraiserReportPdf({ ...fundraiser, status: "completed" }, stats, donations, costs);
      alert("Fundraiser closed successfully! PDF report has been downloaded.");
    } catch (error) {
      console.error("Failed to save the final report:", error);
      alert(failedBecause("The fundraiser was closed, but its report was not saved.", error) + " Use Download Report to save it.");
    }
    loadDashboardData();
  };

  // Every save and delete: on success the screen loads again; a failure is
  // only logged and leaves the dialog open.
  const change = async (what: string, action: () => Promise<unknown>, after?: () => void) => {
    try {
      await action();
      after?.();
      loadDashboardData();
    } catch (error) {
      console.error(`Failed to ${what}:`, error);
    }
  };
  const remove = (question: string, what: string, action: () => Promise<unknown>) => {
    if (!token || !confirm(question)) return;
    change(what, action);
  };

  const saveTask = (event: FormEvent) => {
    event.preventDefault();
    if (!token || !fundraiserId || !taskEdit) return;
    const { record, form } = taskEdit;
    change(
      "save task",
      () =>
        record
          ? fundraisingApi.updateFundraiserTask(token, record.id, form)
          : fundraisingApi.createFundraiserTask(token, { fundraiser_id: fundraiserId, ...form }),
      () => setTaskEdit(null),
    );
  };

  const saveCost = (event: FormEvent) => {
    event.preventDefault();
    if (!token || !fundraiserId || !costEdit) return;
    const { record, form } = costEdit;
    const request = { ...form, amount: amountFromText(form.amount), fundraiser_id: fundraiserId };
    change(
      "save cost",
      () => (record ? fundraisingApi.updateFundraiserCost(token, record.id, request) : fundraisingApi.createFundraiserCost(token, request)),
      () => setCostEdit(null),
    );
  };

  const saveDonation = (event: FormEvent) => {
    event.preventDefault();
    if (!token || !fundraiserId || !donationEdit) return;
    const { record, form } = donationEdit;
    const request = { ...form, amount: amountFromText(form.amount), fundraiser_id: fundraiserId };
    change(
      "save donation",
      () =>
        record
          ? fundraisingApi.updateFundraiserDonation(token, record.id, request)
          : fundraisingApi.createFundraiserDonation(token, request),
      () => setDonationEdit(null),
    );
  };

  const receivedCount = donations.filter((d) => d.received).length;
  const net = stats.net_proceeds;

  return (
    <div className="mx-auto max-w-7xl space-y-6 p-8">
      <div className="flex flex-wrap items-start justify-between gap-4">
        <div className="space-y-2">
          <button type="button" className={secondaryButton} onClick={() => navigate("/fundraising")}>
            <ArrowLeft size={16} /> Back
          </button>
          <h1 className="flex items-center gap-3 text-2xl font-bold">
            {fundraiser.fundraiser_name}
            {closed && <span className="rounded bg-green-600 px-2 py-0.5 text-xs font-bold text-white">COMPLETED</span>}
          </h1>
          <p className={mutedText}>
            {fundraiser.fundraiser_type} • {shortDate(fundraiser.fundraiser_date)}
          </p>
        </div>
        {closed ? (
          <button type="button" className={primaryButton} onClick={saveReport}>
            <Download size={16} /> Download Report
          </button>
        ) : (
          <button type="button" className={primaryButton} onClick={closeFundraiser}>
            <Lock size={16} /> Close Fundraiser
          </button>
        )}
      </div>

      <div className="grid grid-cols-1 gap-4 md:grid-cols-4" data-testid="figure-cards">
        <Figure title="Money Received" value={figureMoney(stats.money_received)} caption={`${receivedCount} donations`} icon={<TrendingUp size={20} className="text-green-500" />} />
        <Figure title="Outstanding" value={figureMoney(stats.outstanding)} caption={`${donations.length - receivedCount} pending`} icon={<CalendarDays size={20} className="text-amber-500" />} />
        <Figure title="Overhead Costs" value={figureMoney(stats.total_overhead)} caption={`${costs.length} entries`} icon={<TrendingDown size={20} className="text-red-500" />} />
        <Figure title="Net Proceeds" value={figureMoney(net)} caption="Total - Costs" icon={<DollarSign size={20} className="text-blue-500" />} />
      </div>

      <div className="grid grid-cols-1 gap-4 lg:grid-cols-2">
        <section className={`${card} space-y-3`}>
          <div className="flex items-center justify-between">
            <h2 className="text-lg font-semibold">Task List</h2>
            {!closed && (
              <button type="button" className={primaryButton} onClick={() => setTaskEdit({ record: null, form: emptyTask() })}>
                <Plus size={16} /> Add Task
              </button>
            )}
          </div>
          {tasks.length === 0 ? (
            <p className={mutedText}>No tasks created yet</p>
          ) : (
            <div className="max-h-96 space-y-2 overflow-y-auto" data-testid="task-list">
              {tasks.map((task) => (
                <div key={task.id} className="rounded-lg border border-slate-200 p-3 dark:border-slate-700" data-testid="task-card">
                  <div className="flex items-start justify-between gap-2">
                    <div className="space-y-1">
                      <div className="flex items-center gap-2">
                        <Badge tone={taskStatusTone(task.status)}>{taskStatusText(task.status)}</Badge>
                        {task.due_date && <span className={mutedText}>{shortDate(task.due_date)}</span>}
                      </div>
                      <p className="font-medium">{task.title}</p>
                      {task.description && <p className={mutedText}>{task.description}</p>}
                      {task.assigned_to.length > 0 && (
                        <p className="flex items-center gap-1 text-xs text-slate-500">
                          <Users size={12} /> {task.assigned_to.length} assigned
                        </p>
                      )}
                    </div>
                    {!closed && (
                      <RowActions
                        what="task"
                        onEdit={() =>
                          setTaskEdit({
                            record: task,
                            form: {
                              title: task.title,
                              description: task.description ?? "",
                              assigned_to: task.assigned_to,
                              due_date: task.due_date ?? "",
                              status: task.status,
                            },
                          })
                        }
                        onDelete={() =>
                          remove("Are you sure you want to delete this task?", "delete task", () => fundraisingApi.deleteFundraiserTask(token!, task.id))
                        }
                      />
                    )}
                  </div>
                </div>
              ))}
            </div>
          )}
        </section>

        <section className={`${card} space-y-3`} data-testid="financial-overview">
          <h2 className="text-lg font-semibold">Financial Overview</h2>
          <OverviewLine title="Total Income" value={twoDecimalMoney(stats.money_received)} className="bg-green-50 text-green-700 dark:bg-green-950 dark:text-green-300" />
          <OverviewLine title="Total Expenses" value={twoDecimalMoney(stats.total_overhead)} className="bg-red-50 text-red-700 dark:bg-red-950 dark:text-red-300" />
          <OverviewLine
            title="Net Proceeds"
            value={twoDecimalMoney(Math.abs(net ?? 0))}
            className={net >= 0 ? "bg-blue-50 text-blue-700 dark:bg-blue-950 dark:text-blue-300" : "bg-red-50 text-red-600 dark:bg-red-950 dark:text-red-400"}
            testId="overview-net"
          />
          <OverviewLine title="Outstanding/Pending" value={twoDecimalMoney(stats.outstanding)} className="bg-amber-50 text-amber-700 dark:bg-amber-950 dark:text-amber-300" />
        </section>
      </div>

      <section className={`${card} space-y-3`}>
        <div className="flex flex-wrap items-center justify-between gap-2">
          <h2 className="text-lg font-semibold">Expenses</h2>
          <div className="flex flex-wrap items-center gap-2">
            <SortChoice sort={expenseSort} setSort={setExpenseSort} />
            {!closed && (
              <button type="button" className={primaryButton} onClick={() => setCostEdit({ record: null, form: emptyCost() })}>
                <Plus size={16} /> Add Expense
              </button>
            )}
          </div>
        </div>
        {costs.length === 0 ? (
          <p className={mutedText}>No cost entries yet</p>
        ) : (
          <MoneyTable heads={["Date", "Category", "Description", "Entered By", "Amount", "Actions"]} testId="expense-table">
            {expenses.map((cost) => (
              <tr key={cost.id} className="border-b border-slate-100 last:border-0 dark:border-slate-700">
                <td className="px-3 py-2">{shortDate(cost.date)}</td>
                <td className="px-3 py-2">
                  <span className="rounded bg-red-100 px-2 py-0.5 text-xs font-semibold text-red-700 dark:bg-red-900 dark:text-red-200">{cost.cost_type}</span>
                </td>
                <td className="px-3 py-2">{cost.description}</td>
                <td className="px-3 py-2">{cost.entered_by_name}</td>
                <td className="px-3 py-2 font-medium">{twoDecimalMoney(cost.amount)}</td>
                <td className="px-3 py-2">
                  {!closed && (
                    <RowActions
                      what="cost"
                      onEdit={() =>
                        setCostEdit({
                          record: cost,
                          form: { cost_type: cost.cost_type, description: cost.description, amount: String(cost.amount), date: cost.date },
                        })
                      }
                      onDelete={() =>
                        remove("Are you sure you want to delete this cost entry?", "delete cost", () => fundraisingApi.deleteFundraiserCost(token!, cost.id))
                      }
                    />
                  )}
                </td>
              </tr>
            ))}
          </MoneyTable>
        )}
      </section>

      <section className={`${card} space-y-3`}>
        <div className="flex flex-wrap items-center justify-between gap-2">
          <h2 className="text-lg font-semibold">Income</h2>
          <div className="flex flex-wrap items-center gap-2">
            <SortChoice sort={incomeSort} setSort={setIncomeSort} />
            <span className={mutedText}>Filter:</span>
            {(["all", "received", "pending"] as const).map((f) => (
              <button
                key={f}
                type="button"
                onClick={() => setIncomeFilter(f)}
                className={`rounded px-2 py-1 text-sm ${
                  incomeFilter === f
                    ? f === "received"
                      ? "bg-green-600 text-white"
                      : f === "pending"
                        ? "bg-amber-500 text-white"
                        : "bg-blue-600 text-white"
                    : "bg-slate-100 dark:bg-slate-700"
                }`}
              >
                {capitalized(f)}
              </button>
            ))}
            <button type="button" className={primaryButton} onClick={() => setDonationEdit({ record: null, form: emptyDonation() })}>
              <Plus size={16} /> Add Donation
            </button>
          </div>
        </div>
        {donations.length === 0 ? (
          <p className={mutedText}>No donations recorded yet</p>
        ) : (
          <MoneyTable heads={["Date", "Business", "Contact", "Amount", "Status", "Actions"]} testId="income-table">
            {income.map((d) => (
              <tr key={d.id} className="border-b border-slate-100 last:border-0 dark:border-slate-700">
                <td className="px-3 py-2">{shortDate(d.date)}</td>
                <td className="px-3 py-2">{d.business_name}</td>
                <td className="px-3 py-2">{d.contact_name || "-"}</td>
                <td className="px-3 py-2 font-medium">{figureMoney(d.amount)}</td>
                <td className="px-3 py-2">
                  <Badge tone={d.received ? "success" : "warning"}>{d.received ? "Received" : "Pending"}</Badge>
                </td>
                <td className="px-3 py-2">
                  <RowActions
                    what="donation"
                    onEdit={() =>
                      setDonationEdit({
                        record: d,
                        form: {
                          date: d.date,
                          amount: String(d.amount),
                          received: d.received,
                          business_name: d.business_name,
                          contact_name: d.contact_name ?? "",
                          address: d.address ?? "",
                          contact_phone: d.contact_phone ?? "",
                          contact_email: d.contact_email ?? "",
                        },
                      })
                    }
                    onDelete={() =>
                      remove("Are you sure you want to delete this donation entry?", "delete donation", () =>
                        fundraisingApi.deleteFundraiserDonation(token!, d.id),
                      )
                    }
                  />
                </td>
              </tr>
            ))}
          </MoneyTable>
        )}
      </section>

      <FundraiserFilesSection token={token} fundraiserId={fundraiserId} files={files} reload={loadDashboardData} />

      {taskEdit && (
        <DialogFrame open title={taskEdit.record ? "Edit Task" : "Create New Task"} onClose={() => setTaskEdit(null)} wide>
          <form onSubmit={saveTask} className="space-y-4">
            <Field id="task-title" text="Task Title" required>
              <input id="task-title" className={input} required value={taskEdit.form.title} onChange={(e) => setTaskEdit({ ...taskEdit, form: { ...taskEdit.form, title: e.target.value } })} />
            </Field>
            <Field id="task-description" text="Description">
              <textarea id="task-description" rows={3} className={input} value={taskEdit.form.description} onChange={(e) => setTaskEdit({ ...taskEdit, form: { ...taskEdit.form, description: e.target.value } })} />
            </Field>
            <div className="grid grid-cols-2 gap-4">
              <Field id="task-status" text="Status">
                <select id="task-status" className={input} value={taskEdit.form.status} onChange={(e) => setTaskEdit({ ...taskEdit, form: { ...taskEdit.form, status: e.target.value } })}>
                  <option value="pending">Pending</option>
                  <option value="in_progress">In Progress</option>
                  <option value="completed">Completed</option>
                </select>
              </Field>
              <Field id="task-due" text="Due Date">
                <input id="task-due" type="date" className={input} value={taskEdit.form.due_date} onChange={(e) => setTaskEdit({ ...taskEdit, form: { ...taskEdit.form, due_date: e.target.value } })} />
              </Field>
            </div>
            <div>
              <p className="mb-2 text-sm font-medium">Assign To Team Members</p>
              {users.length === 0 ? (
                <p className={mutedText}>No team members available</p>
              ) : (
                <div className="grid grid-cols-2 gap-2">
                  {users.map((u) => {
                    const ticked = taskEdit.form.assigned_to.includes(u.id);
                    return (
                      <button
                        key={u.id}
                        type="button"
                        aria-pressed={ticked}
                        onClick={() => setTaskEdit({ ...taskEdit, form: { ...taskEdit.form, assigned_to: toggledAssignee(taskEdit.form.assigned_to, u.id) } })}
                        className={`flex items-center gap-2 rounded-lg border p-2 text-left text-sm ${ticked ? "border-blue-500 bg-blue-50 dark:bg-blue-950" : "border-slate-200 dark:border-slate-700"}`}
                      >
                        <span className={`flex h-4 w-4 items-center justify-center rounded border ${ticked ? "border-blue-600 bg-blue-600 text-white" : "border-slate-400"}`}>
                          {ticked && <Check size={12} />}
                        </span>
                        <span>
                          <span className="block font-medium">{u.full_name}</span>
                          <span className={mutedText}>{capitalized(String(u.role).toLowerCase())}</span>
                        </span>
                      </button>
                    );
                  })}
                </div>
              )}
            </div>
            <DialogButtons onCancel={() => setTaskEdit(null)} submit={taskEdit.record ? "Update Task" : "Create Task"} />
          </form>
        </DialogFrame>
      )}

      {costEdit && (
        <DialogFrame open title={costEdit.record ? "Edit Cost" : "Add New Cost"} onClose={() => setCostEdit(null)}>
          <form onSubmit={saveCost} className="space-y-4">
            <div className="grid grid-cols-2 gap-4">
              <Field id="cost-type" text="Cost Type" required>
                <select id="cost-type" className={input} required value={costEdit.form.cost_type} onChange={(e) => setCostEdit({ ...costEdit, form: { ...costEdit.form, cost_type: e.target.value } })}>
                  <option value="">Select type...</option>
                  {COST_TYPES.map((type) => (
                    <option key={type} value={type}>
                      {type}
                    </option>
                  ))}
                </select>
              </Field>
              <Field id="cost-date" text="Date" required>
                <input id="cost-date" type="date" className={input} required value={costEdit.form.date} onChange={(e) => setCostEdit({ ...costEdit, form: { ...costEdit.form, date: e.target.value } })} />
              </Field>
            </div>
            <Field id="cost-description" text="Description" required>
              <textarea id="cost-description" rows={2} className={input} required value={costEdit.form.description} onChange={(e) => setCostEdit({ ...costEdit, form: { ...costEdit.form, description: e.target.value } })} />
            </Field>
            <Field id="cost-amount" text="Amount" required>
              <AmountInput id="cost-amount" value={costEdit.form.amount} onChange={(amount) => setCostEdit({ ...costEdit, form: { ...costEdit.form, amount } })} />
            </Field>
            <DialogButtons onCancel={() => setCostEdit(null)} submit={costEdit.record ? "Update Cost" : "Add Cost"} />
          </form>
        </DialogFrame>
      )}

      {donationEdit && (
        <DialogFrame open title={donationEdit.record ? "Edit Donation" : "Add New Donation"} onClose={() => setDonationEdit(null)} wide>
          <form onSubmit={saveDonation} className="space-y-4">
            <div className="grid grid-cols-2 gap-4">
              <Field id="donation-date" text="Date" required>
                <input id="donation-date" type="date" className={input} required value={donationEdit.form.date} onChange={(e) => setDonationEdit({ ...donationEdit, form: { ...donationEdit.form, date: e.target.value } })} />
              </Field>
              <Field id="donation-amount" text="Amount" required>
                <AmountInput id="donation-amount" value={donationEdit.form.amount} onChange={(amount) => setDonationEdit({ ...donationEdit, form: { ...donationEdit.form, amount } })} />
              </Field>
            </div>
            <Field id="donation-received" text="Received" required>
              <button
                id="donation-received"
                type="button"
                aria-pressed={donationEdit.form.received}
                onClick={() => setDonationEdit({ ...donationEdit, form: { ...donationEdit.form, received: !donationEdit.form.received } })}
                className={`flex items-center gap-2 rounded-lg border px-3 py-2 text-sm ${donationEdit.form.received ? "border-green-500 bg-green-50 text-green-700 dark:bg-green-950 dark:text-green-300" : "border-slate-300 dark:border-slate-600"}`}
              >
                <span className={`flex h-4 w-4 items-center justify-center rounded border ${donationEdit.form.received ? "border-green-600 bg-green-600 text-white" : "border-slate-400"}`}>
                  {donationEdit.form.received && <Check size={12} />}
                </span>
                Payment Received
              </button>
            </Field>
            <div className="grid grid-cols-2 gap-4">
              <Field id="donation-business" text="Business Name" required>
                <input id="donation-business" className={input} required value={donationEdit.form.business_name} onChange={(e) => setDonationEdit({ ...donationEdit, form: { ...donationEdit.form, business_name: e.target.value } })} />
              </Field>
              <Field id="donation-contact" text="Contact Name">
                <input id="donation-contact" className={input} value={donationEdit.form.contact_name} onChange={(e) => setDonationEdit({ ...donationEdit, form: { ...donationEdit.form, contact_name: e.target.value } })} />
              </Field>
              <Field id="donation-phone" text="Contact Phone">
                <input id="donation-phone" type="tel" className={input} value={donationEdit.form.contact_phone} onChange={(e) => setDonationEdit({ ...donationEdit, form: { ...donationEdit.form, contact_phone: e.target.value } })} />
              </Field>
              <Field id="donation-email" text="Contact Email">
                <input id="donation-email" type="email" className={input} value={donationEdit.form.contact_email} onChange={(e) => setDonationEdit({ ...donationEdit, form: { ...donationEdit.form, contact_email: e.target.value } })} />
              </Field>
            </div>
            <Field id="donation-address" text="Address">
              <textarea id="donation-address" rows={2} className={input} value={donationEdit.form.address} onChange={(e) => setDonationEdit({ ...donationEdit, form: { ...donationEdit.form, address: e.target.value } })} />
            </Field>
            <p className={mutedText}>Entered by: {user?.full_name || "Current User"}</p>
            <DialogButtons onCancel={() => setDonationEdit(null)} submit={donationEdit.record ? "Update Donation" : "Add Donation"} />
          </form>
        </DialogFrame>
      )}
    </div>
  );
}

function Figure({ title, value, caption, icon }: { title: string; value: string; caption: string; icon: ReactNode }) {
  return (
    <div className={card}>
      <div className="flex items-center justify-between">
        <p className={mutedText}>{title}</p>
        {icon}
      </div>
      <p className="mt-1 text-2xl font-bold" data-testid={`figure-${title}`}>
        {value}
      </p>
      <p className="text-xs text-slate-500">{caption}</p>
    </div>
  );
}

function OverviewLine({ title, value, className, testId }: { title: string; value: string; className: string; testId?: string }) {
  return (
    <div className={`flex items-center justify-between rounded-lg px-4 py-3 ${className}`}>
      <span className="font-medium">{title}</span>
      <span className="text-lg font-bold" data-testid={testId}>
        {value}
      </span>
    </div>
  );
}

function SortChoice({ sort, setSort }: { sort: MoneySort; setSort: (s: MoneySort) => void }) {
  return (
    <>
      <span className={mutedText}>Sort by:</span>
      {(["date", "amount"] as const).map((s) => (
        <button key={s} type="button" onClick={() => setSort(s)} className={`rounded px-2 py-1 text-sm ${sort === s ? "bg-blue-600 text-white" : "bg-slate-100 dark:bg-slate-700"}`}>
          {capitalized(s)}
        </button>
      ))}
    </>
  );
}

function MoneyTable({ heads, testId, children }: { heads: string[]; testId: string; children: ReactNode }) {
  return (
    <div className="overflow-x-auto">
      <table className="w-full text-left text-sm" data-testid={testId}>
        <thead className="border-b border-slate-200 text-slate-500 dark:border-slate-700">
          <tr>
            {heads.map((h) => (
              <th key={h} className="px-3 py-2 font-medium">
                {h}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>{children}</tbody>
      </table>
    </div>
  );
}

function RowActions({ what, onEdit, onDelete }: { what: string; onEdit: () => void; onDelete: () => void }) {
  return (
    <div className="flex gap-1">
      <button type="button" title={`Edit ${what}`} className="rounded p-1.5 hover:bg-slate-100 dark:hover:bg-slate-700" onClick={onEdit}>
        <Pencil size={15} />
      </button>
      <button type="button" title={`Delete ${what}`} className="rounded p-1.5 text-red-600 hover:bg-red-50 dark:hover:bg-red-950" onClick={onDelete}>
        <Trash2 size={15} />
      </button>
    </div>
  );
}

function AmountInput({ id, value, onChange }: { id: string; value: string; onChange: (value: string) => void }) {
  return (
    <div className="relative">
      <span className="absolute left-3 top-1/2 -translate-y-1/2 text-slate-500">$</span>
      <input id={id} type="number" step="0.01" min="0" required className={`${input} pl-7`} value={value} onChange={(e) => onChange(e.target.value)} />
    </div>
  );
}

function DialogButtons({ onCancel, submit }: { onCancel: () => void; submit: string }) {
  return (
    <div className="flex justify-end gap-2">
      <button type="button" className={secondaryButton} onClick={onCancel}>
        Cancel
      </button>
      <button type="submit" className={primaryButton}>
        {submit}
      </button>
    </div>
  );
}
