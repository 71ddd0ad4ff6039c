# The write actions the windows run through the core, for both fault runners (sourced): each with the
# faultdriver arguments that run it once on the desk of deskSetUp, and what it changes, read by a query of
# either engine (statements apart by ";") or by a function of the runner ("fn:NAME"). The runner kills or
# cuts each action at every point and finds what the query reads as it was or as the action makes it.
#
# deskSetUp (the runner's) starts from workshop.sql with one spread of four bundles (1-4) on 2026-11-02,
# five scans of 王小明 on 2026-11-03 (bundles 1 and 2 at steps 1 and 3, bundle 3 at step 1), his hand entry
# of step 2 on that day, the quantity rows of workshop.sql, an unused colour 绿, the month 2026-11
# generated, the user 记账员 (password 73519), tickets 1-2 staged by dbo, and 王小明's station PIN 2468 with
# four wrong tries behind it.

# The change log's entries (by number, kind and what they touched: their times and hashes differ from run to
# run) are part of every action's state: an action and its entries are stored together or not at all.
auditRows="SELECT auditID, kind, target FROM sysAudit ORDER BY 1"

actionNames=()
declare -A actionArgs actionState

action() { # NAME STATE DRIVER-ARGUMENT...
    local name=$1 state=$2
    shift 2
    actionNames+=("$name")
    actionState[$name]=$state
    actionArgs[$name]=$(printf '%q ' "$@")
}

steps="SELECT MakeID, PorderID, ProcessID, price, printt FROM objMakeOrder ORDER BY 1, 2"
scanRows="SELECT staffID, dateD, bindID, PorderID, rate, makeID, qty, money FROM datScan ORDER BY 2, 1, 3, 4"
handRows="SELECT staffID, dateD, MakeID, PorderID, qty, rate, money FROM datHand ORDER BY 2, 1, 3, 4"
# (Without the numbers a server takes for new rows: a cut insert uses one up, the insert done again the next.)
bundleRows="SELECT makeID, BedNo, ColorID, SizeID, Qty FROM datBind ORDER BY 1, 2, 3, 4, 5"
quantities="SELECT MakeID, ColorID, SizeID, Qty, sendQty FROM objMakeQty ORDER BY 1, 2, 3"
sheet="SELECT * FROM datSalary ORDER BY year, month, staffID"
items="SELECT year, month, ItemCode, ItemName, expression, printWidth FROM defItem ORDER BY 1, 2, 3"

# Orders with their quantities and routing (orders and steps are never deleted).
orders="SELECT MakeCode, StyleCode, MakeDate, DeliveryDate, Customer, qty, sendQty, stopp, Remark FROM objMake ORDER BY 1"
staff="SELECT StaffCode, DeptID, GroupNo, Sex, BirthDay, BirthPlace, LevelSalary, Firedd, Remark FROM objStaff ORDER BY 1"
action order-add "$orders" grid objMake add MakeCode=M002 StyleCode=S2 qty=300 MakeDate=2026-11-06
action order-edit "$orders" grid objMake edit MakeCode=M001 -- qty=640 Customer=客户甲 stopp=1
action quantity-add "$quantities" grid objMakeQty add MakeID=1 ColorID=2 SizeID=2 Qty=80
action quantity-edit "$quantities" grid objMakeQty edit MakeID=1 ColorID=1 SizeID=1 -- Qty=150 sendQty=20
action quantity-delete "$quantities" grid objMakeQty delete MakeID=1 ColorID=1 SizeID=2
action step-add "$steps;$scanRows" grid objMakeOrder add MakeID=1 ProcessID=1 price=0.4
action step-edit "$steps;$scanRows;$handRows" grid objMakeOrder edit MakeID=1 PorderID=1 -- price=0.3 printt=0
# Bundles: cut by hand, corrected (its scans follow), deleted.
action bundle-add "$bundleRows" grid datBind add makeID=1 BedNo=9 ColorID=1 SizeID=1 Qty=12
action bundle-edit "$bundleRows;$scanRows" grid datBind edit makeID=1 bindID=1 -- Qty=25
action bundle-delete "$bundleRows" grid datBind delete makeID=1 bindID=4
# Piece work at the desks.
action hand "$handRows" hand 李四 2026-11-04 M001 2 30
action hand-delete "$handRows" hand-delete 王小明 2026-11-03 M001 2
action scan-delete "$scanRows" scan-delete 王小明 2026-11-03 1 1
# The registers.
action staff-add "$staff" grid objStaff add StaffCode=赵六 DeptID=1 Sex=男 LevelSalary=1800
action staff-edit "$staff" grid objStaff edit StaffCode=张三 -- GroupNo=2 BirthDay=1990-05-01 Firedd=1
action staff-delete "$staff" grid objStaff delete StaffCode=张三
action department-edit "SELECT * FROM objDept ORDER BY deptID" grid objDept edit deptCode=车缝 -- groups=3
action process-add "SELECT ProcessCode, Descript FROM objProcess ORDER BY 1" grid objProcess add ProcessCode=锁边 Descript=四线
action colour-delete "SELECT * FROM objColor ORDER BY ColorID" grid objColor delete ColorCode=绿
action size-edit "SELECT * FROM objSize ORDER BY sizeID" grid objSize edit sizeCode=XL -- sizeCode=XXL
# Spreadsheets in: an order's new colour, sizes and step (the colour and the process added to their
# registers), workers added and changed, each all or nothing.
# (Colours and processes by their codes: the numbers a server gives new rows differ after a cut.)
importedQty="SELECT m.MakeCode, c.ColorCode, z.sizeCode, q.Qty FROM objMakeQty q JOIN objMake m ON m.MakeID = q.MakeID JOIN objColor c ON c.ColorID = q.ColorID JOIN objSize z ON z.sizeID = q.SizeID ORDER BY 1, 2, 3"
importedSteps="SELECT m.MakeCode, o.PorderID, p.ProcessCode, o.price, o.printt FROM objMakeOrder o JOIN objMake m ON m.MakeID = o.MakeID JOIN objProcess p ON p.ProcessID = o.ProcessID ORDER BY 1, 2"
action import-order "$orders;$importedQty;$importedSteps;SELECT ColorCode FROM objColor ORDER BY 1;SELECT ProcessCode FROM objProcess ORDER BY 1" import-order
action import-staff "$staff" import-staff
# Payroll: a sheet row edited (its formulas worked out again with it), the slips marked, the items.
action salary-edit "$sheet" grid datSalary edit year=2026 month=11 staffID=1 -- A01=3 B01=120.5 T01=夜班
action salary-mark "$sheet" mark 2026 11 1
action items-save "$items" grid defItem edit year=2026 month=11 ItemCode=B01 -- ItemName=奖金 expression=A01*10 printWidth=12
action items-copy "$items" items-copy 2026 12
action code-width "SELECT * FROM wStaffCode" code-width 25
# Users and their rights.
action user-add "fn:usersNow" user-add 新用户
action user-right "fn:usersNow" user-right 记账员 1
action user-password "fn:passwordNow" password 记账员 73519 mima-2
action user-delete "fn:usersNow" user-delete 记账员
# Tickets staged for print (dbo's earlier staging goes).
action ticket-stage "SELECT ldbUser FROM datPrintJob ORDER BY 1;SELECT BindID1, ProcessID1, barcode1, BindID2, barcode2, BindID3, barcode3, BindID4, barcode4, ColorCode FROM temprint ORDER BY 1, 2" stage dbo 1 4
# The shop-floor station's settings and logins (a station's scan is the desk's, tried above).
pins="SELECT StaffID, CASE WHEN pinHash IS NULL THEN 0 ELSE 1 END, fails, locked, lockedOn FROM staffPin ORDER BY 1;SELECT deptID, mayRecord FROM deptStation ORDER BY 1"
action station-pin "$pins" pin 李四 1357
action station-pin-clear "$pins" pin-clear 王小明
action station-unlock "$pins" pin-unlock 王小明
action station-dept "$pins" station-dept 车缝 1
action station-login-wrong "$pins" station-login 王小明 0000
action station-login "$pins" station-login 王小明 2468
# The system's initialisation (the backup before it is the backup scenario's).
action system-clear "SELECT 'orders', count(*) FROM objMake;SELECT 'steps', count(*) FROM objMakeOrder;SELECT 'bundles', count(*) FROM datBind;SELECT 'scans', count(*) FROM datScan;SELECT 'hand', count(*) FROM datHand;SELECT 'sheet', count(*) FROM datSalary;SELECT 'staged', count(*) FROM temprint;SELECT 'staff', count(*) FROM objStaff" clear

# Which of the two passwords of 记账员 opens his login (the driver proves each).
passwordNow() { # DRIVER-WAY...
    local p
    for p in 73519 mima-2; do
        if "$@" prove 记账员 "$p" >/dev/null 2>&1; then echo "$p opens"; else echo "$p does not open"; fi
    done
}
