-- The small workshop the fault runners start from (both engines): one order of three steps, the first and
-- the third printing tickets, two colours, two sizes, three workers, and November 2026's salary items.
INSERT INTO objDept (deptCode) VALUES ('车缝');
INSERT INTO objStaff (StaffCode, DeptID) VALUES ('王小明', (SELECT min(DeptID) FROM objDept));
INSERT INTO objStaff (StaffCode, DeptID) VALUES ('李四', (SELECT min(DeptID) FROM objDept));
INSERT INTO objStaff (StaffCode, DeptID) VALUES ('张三', (SELECT min(DeptID) FROM objDept));
INSERT INTO objProcess (ProcessCode) VALUES ('上领');
INSERT INTO objColor (ColorCode) VALUES ('红');
INSERT INTO objColor (ColorCode) VALUES ('蓝');
INSERT INTO objSize (sizeCode) VALUES ('L');
INSERT INTO objSize (sizeCode) VALUES ('XL');
INSERT INTO objMake (MakeCode, StyleCode, qty) VALUES ('M001', 'S1', 500);
INSERT INTO objMakeOrder (MakeID, PorderID, ProcessID, price, printt)
    SELECT MakeID, 1, (SELECT min(ProcessID) FROM objProcess), 0.25, 1 FROM objMake;
INSERT INTO objMakeOrder (MakeID, PorderID, ProcessID, price, printt)
    SELECT MakeID, 2, (SELECT min(ProcessID) FROM objProcess), 0.5, 0 FROM objMake;
INSERT INTO objMakeOrder (MakeID, PorderID, ProcessID, price, printt)
    SELECT MakeID, 3, (SELECT min(ProcessID) FROM objProcess), 0.75, 1 FROM objMake;
INSERT INTO defItem (year, month, ItemCode, ItemName, expression, printWidth)
    SELECT 2026, 11, ItemCode, ItemName, expression, printWidth FROM defItem WHERE year = 2004 AND month = 1;
