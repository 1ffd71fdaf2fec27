-- The template of an account set on the PostgreSQL server, its hand-written
-- part: the set's own tables and routines. The build (tools/mkfiles) appends
-- the member account-set tables from the schema catalogue and writes the
-- whole as Template/Template. The manager runs it inside a fresh schema
-- (search_path set to that schema), so no name here is schema-qualified and
-- every routine finds its tables through the search_path of the caller.
-- The build also lists every table created here and appended, in order, as
-- the rebuild's table list (UpGradeTable of tmp/Temp.db): a table added here
-- is copied by a rebuild without further listing.

CREATE TABLE B_User (
    U_ID varchar(10) PRIMARY KEY,
    UserName varchar(50) NOT NULL,
    Pwd varchar(64),
    is_Admin integer NOT NULL DEFAULT 0,
    U_Group integer NOT NULL DEFAULT 0
);

CREATE TABLE B_UserModelRight (
    ID serial PRIMARY KEY,
    User_ID varchar(10) NOT NULL,
    iNode varchar(20) NOT NULL,
    R_Brower boolean NOT NULL DEFAULT false,
    R_Add boolean NOT NULL DEFAULT false,
    R_Edit boolean NOT NULL DEFAULT false,
    R_Save boolean NOT NULL DEFAULT false,
    R_Delete boolean NOT NULL DEFAULT false,
    R_Print boolean NOT NULL DEFAULT false,
    R_EditPrint boolean NOT NULL DEFAULT false,
    R_Execute boolean NOT NULL DEFAULT false,
    R_Query boolean NOT NULL DEFAULT false,
    R_Out boolean NOT NULL DEFAULT false,
    R_ShenHe boolean NOT NULL DEFAULT false,
    R_FShen boolean NOT NULL DEFAULT false,
    R_Cred boolean NOT NULL DEFAULT false,
    R_Red boolean NOT NULL DEFAULT false,
    R_Other integer NOT NULL DEFAULT 0,
    R_Type integer NOT NULL DEFAULT 0
);

CREATE TABLE B_UserDeparment (
    ID serial PRIMARY KEY,
    User_ID varchar(10) NOT NULL,
    StoreID varchar(20) NOT NULL
);

CREATE TABLE B_Goods (
    G_ID varchar(100) NOT NULL,
    G_PinYin varchar(100),
    G_Name varchar(100),
    G_FullName varchar(100),
    G_BarCode varchar(100),
    TypeID varchar(100),
    CClass varchar(100),
    MMark varchar(100),
    Season varchar(100),
    Mertic varchar(100),
    G_Unit varchar(100),
    G_UnitRate varchar(100),
    S_ID varchar(100),
    G_PArea varchar(100),
    V_ID varchar(100),
    G_Manufacturer varchar(100),
    G_Price numeric(19,4) NOT NULL DEFAULT 0,
    isStop boolean NOT NULL DEFAULT false,
    updateDate timestamp,
    PRIMARY KEY (G_ID)
);

CREATE TABLE B_GoodsDepPrice (
    ID serial PRIMARY KEY,
    G_ID varchar(100) NOT NULL,
    StoreID varchar(100) NOT NULL,
    Price numeric(19,4) NOT NULL DEFAULT 0
);

CREATE TABLE B_GoodsCodeBar (
    Aut_ID serial PRIMARY KEY,
    G_ID varchar(100),
    CodeBar varchar(100) NOT NULL,
    CColor varchar(100),
    updateDate timestamp
);

CREATE TABLE B_GoodsCombine (
    Aut_ID serial PRIMARY KEY,
    G_ID varchar(100) NOT NULL,
    C_G_ID varchar(100) NOT NULL,
    Amount numeric(19,4),
    updateDate timestamp
);

-- Goods types with their size names: SLen sizes used of S1 ... S15.
CREATE TABLE B_GoodsType (
    TypeID varchar(100) PRIMARY KEY,
    TypeName varchar(100),
    SLen integer DEFAULT 0,
    S1 varchar(100),
    S2 varchar(100),
    S3 varchar(100),
    S4 varchar(100),
    S5 varchar(100),
    S6 varchar(100),
    S7 varchar(100),
    S8 varchar(100),
    S9 varchar(100),
    S10 varchar(100),
    S11 varchar(100),
    S12 varchar(100),
    S13 varchar(100),
    S14 varchar(100),
    S15 varchar(100)
);

CREATE TABLE B_Bank (
    Aut_ID serial PRIMARY KEY,
    B_Name varchar(100)
);

CREATE TABLE B_Department (
    Aut_ID serial PRIMARY KEY,
    DepName varchar(100)
);

-- The set's own branch (one row, made by MP_CreateDefalut); the build adds
-- the member account set's settings columns.
CREATE TABLE B_AccountInf (
    Aut_ID serial PRIMARY KEY,
    F_ID varchar(100),
    L_Name varchar(100),
    L_ID varchar(100)
);

-- Stock movements: one row per store, item, colour and bill line; sizes in S1 ... S15.
CREATE TABLE S_StoreIO (
    ID serial PRIMARY KEY,
    IODate date NOT NULL,
    StoreID varchar(100) NOT NULL,
    G_ID varchar(100) NOT NULL,
    CColor varchar(100) NOT NULL DEFAULT '',
    Amount integer NOT NULL DEFAULT 0,
    S1 integer NOT NULL DEFAULT 0,
    S2 integer NOT NULL DEFAULT 0,
    S3 integer NOT NULL DEFAULT 0,
    S4 integer NOT NULL DEFAULT 0,
    S5 integer NOT NULL DEFAULT 0,
    S6 integer NOT NULL DEFAULT 0,
    S7 integer NOT NULL DEFAULT 0,
    S8 integer NOT NULL DEFAULT 0,
    S9 integer NOT NULL DEFAULT 0,
    S10 integer NOT NULL DEFAULT 0,
    S11 integer NOT NULL DEFAULT 0,
    S12 integer NOT NULL DEFAULT 0,
    S13 integer NOT NULL DEFAULT 0,
    S14 integer NOT NULL DEFAULT 0,
    S15 integer NOT NULL DEFAULT 0
);

-- Stock per store, item and colour (quantities as headquarters keeps them); isUp once sent to headquarters.
CREATE TABLE S_StoreGoodsSum (
    Aut_ID serial PRIMARY KEY,
    StoreID varchar(100) NOT NULL,
    G_ID varchar(100) NOT NULL,
    CColor varchar(100) DEFAULT '',
    G_BarCode varchar(100),
    G_Name varchar(100),
    G_Unit varchar(100),
    G_UnitRate varchar(100),
    TypeID varchar(100),
    CClass varchar(100),
    Mertic varchar(100),
    MMark varchar(100),
    Season varchar(100),
    V_ID varchar(100),
    S_ID varchar(100),
    Tank varchar(100),
    G_PArea varchar(100),
    G_Manufacturer varchar(100),
    DepID varchar(100),
    Price numeric(19,4),
    LastSum numeric(19,4),
    cal1sum numeric(19,4),
    cal2sum numeric(19,4),
    cal3sum numeric(19,4),
    cal4sum numeric(19,4),
    cal5sum numeric(19,4),
    S_Sum numeric(19,4) NOT NULL DEFAULT 0,
    S1 numeric(19,4) NOT NULL DEFAULT 0,
    S2 numeric(19,4) NOT NULL DEFAULT 0,
    S3 numeric(19,4) NOT NULL DEFAULT 0,
    S4 numeric(19,4) NOT NULL DEFAULT 0,
    S5 numeric(19,4) NOT NULL DEFAULT 0,
    S6 numeric(19,4) NOT NULL DEFAULT 0,
    S7 numeric(19,4) NOT NULL DEFAULT 0,
    S8 numeric(19,4) NOT NULL DEFAULT 0,
    S9 numeric(19,4) NOT NULL DEFAULT 0,
    S10 numeric(19,4) NOT NULL DEFAULT 0,
    S11 numeric(19,4) NOT NULL DEFAULT 0,
    S12 numeric(19,4) NOT NULL DEFAULT 0,
    S13 numeric(19,4) NOT NULL DEFAULT 0,
    S14 numeric(19,4) NOT NULL DEFAULT 0,
    S15 numeric(19,4) NOT NULL DEFAULT 0,
    isUp boolean NOT NULL DEFAULT false
);

CREATE TABLE Dit_BillID (
    TableTitle varchar(50) PRIMARY KEY,
    Prex varchar(10) NOT NULL DEFAULT '',
    LastID integer NOT NULL DEFAULT 0,
    is_Prex boolean NOT NULL DEFAULT true,
    is_Year boolean NOT NULL DEFAULT true,
    is_Month boolean NOT NULL DEFAULT true,
    is_Date boolean NOT NULL DEFAULT true,
    iLen integer NOT NULL DEFAULT 4
);

-- ---- The chain: what the branch transfer reads and writes.

-- The chain's branches as headquarters lists them.
CREATE TABLE L_FD (
    Aut_ID serial PRIMARY KEY,
    L_ID varchar(100) NOT NULL,
    PWD varchar(100),
    isReg boolean NOT NULL DEFAULT false,
    GUID varchar(100),
    L_Name varchar(100),
    TType varchar(100),
    upDataTime timestamp
);

-- Bills between headquarters and the branches (BillType 0 request, 1
-- delivery, 3 transfer, 5 acceptance) and their lines.
CREATE TABLE L_SaleOut (
    O_ID varchar(100) PRIMARY KEY,
    O_Date timestamp,
    O_FinishDate timestamp,
    L_ID varchar(100),
    IL_ID varchar(100),
    BillType integer NOT NULL DEFAULT 0,
    is_ShenHe boolean NOT NULL DEFAULT false,
    is_Check2 boolean NOT NULL DEFAULT false,
    isDown boolean NOT NULL DEFAULT false,
    isDown1 boolean NOT NULL DEFAULT false,
    isUp boolean NOT NULL DEFAULT false,
    D_Num numeric(19,4),
    B_ID varchar(100),
    DepID varchar(100),
    Way varchar(100),
    Invoice varchar(100),
    Operator varchar(100),
    Remark varchar(100),
    SaleGath numeric(19,4),
    C_ID varchar(100),
    StoreID varchar(100),
    E_ID varchar(100),
    E_ID1 varchar(100),
    E_ID2 varchar(100),
    Ticket varchar(100),
    W_ID varchar(100),
    Total numeric(19,4),
    GathTotal numeric(19,4),
    NoGathTotal numeric(19,4),
    is_Finish boolean NOT NULL DEFAULT false,
    is_Check boolean NOT NULL DEFAULT false,
    is_Check1 boolean NOT NULL DEFAULT false,
    is_Check3 boolean NOT NULL DEFAULT false,
    is_Stop boolean NOT NULL DEFAULT false,
    is_Cite boolean NOT NULL DEFAULT false,
    BillNo varchar(100),
    ShMen varchar(100),
    isPrint boolean NOT NULL DEFAULT false,
    updateDate timestamp,
    updownDates timestamp
);

CREATE TABLE L_SaleOutDetail (
    Aut_ID serial PRIMARY KEY,
    BID integer,
    O_ID varchar(100) NOT NULL,
    G_ID varchar(100),
    G_PinYin varchar(100),
    G_Name varchar(100),
    G_FullName varchar(100),
    G_BarCode varchar(100),
    TypeID varchar(100),
    CClass varchar(100),
    MMark varchar(100),
    Season varchar(100),
    Mertic varchar(100),
    G_Unit varchar(100),
    G_UnitRate varchar(100),
    S_ID varchar(100),
    G_PArea varchar(100),
    V_ID varchar(100),
    G_Manufacturer varchar(100),
    C_ID integer,
    CColor varchar(100),
    BG_Unit varchar(100),
    BG_UnitRate varchar(100),
    BAmount numeric(19,4),
    OBAmount numeric(19,4),
    S1 numeric(19,4),
    S2 numeric(19,4),
    S3 numeric(19,4),
    S4 numeric(19,4),
    S5 numeric(19,4),
    S6 numeric(19,4),
    S7 numeric(19,4),
    S8 numeric(19,4),
    S9 numeric(19,4),
    S10 numeric(19,4),
    S11 numeric(19,4),
    S12 numeric(19,4),
    S13 numeric(19,4),
    S14 numeric(19,4),
    S15 numeric(19,4),
    OS1 numeric(19,4),
    OS2 numeric(19,4),
    OS3 numeric(19,4),
    OS4 numeric(19,4),
    OS5 numeric(19,4),
    OS6 numeric(19,4),
    OS7 numeric(19,4),
    OS8 numeric(19,4),
    OS9 numeric(19,4),
    OS10 numeric(19,4),
    OS11 numeric(19,4),
    OS12 numeric(19,4),
    OS13 numeric(19,4),
    OS14 numeric(19,4),
    OS15 numeric(19,4),
    Price numeric(19,4),
    O_Price numeric(19,4),
    BPrice numeric(19,4),
    BO_Price numeric(19,4),
    D_Num numeric(19,4),
    DNPrice numeric(19,4),
    BDNPrice numeric(19,4),
    TaxPrice numeric(19,4),
    O_Amount numeric(19,4),
    OO_Amount numeric(19,4),
    FinishAmount numeric(19,4),
    O_ReturnNum numeric(19,4),
    OO_ReturnNum numeric(19,4),
    PriceType varchar(100),
    Total numeric(19,4),
    FTotal numeric(19,4),
    RTotal numeric(19,4),
    D_ID integer,
    TaxRate numeric(19,4),
    TaxRateTotal numeric(19,4),
    GoodsTotal numeric(19,4),
    OrderID varchar(100),
    OrderBID integer,
    UserMem1 varchar(100),
    UserMem2 varchar(100),
    UserMem3 varchar(100),
    UserMem4 varchar(100),
    UserMem5 varchar(100),
    Remark varchar(100),
    cal1 varchar(100),
    cal2 varchar(100),
    cal3 varchar(100),
    cal4 varchar(100),
    cal5 varchar(100),
    CreateDate timestamp,
    isPresent boolean NOT NULL DEFAULT false
);

-- Retail lines of every branch. Rows taken down from headquarters carry its
-- table and row number (HQTable, HQAut_ID), so a run repeated after a
-- failure skips what it already stored; the same holds for the two member
-- histories below.
CREATE TABLE L_PBillFlow (
    Aut_ID serial PRIMARY KEY,
    L_ID varchar(100),
    iAut_ID integer,
    MachineID varchar(100),
    ID varchar(100),
    ClassID varchar(100),
    P_ID varchar(100),
    DepID varchar(100),
    P_Date timestamp,
    VIPID varchar(100),
    W_ID varchar(100),
    CNo varchar(100),
    G_ID varchar(100),
    C_ID varchar(100),
    G_PinYin varchar(100),
    G_Name varchar(100),
    G_FullName varchar(100),
    G_BarCode varchar(100),
    TypeID varchar(100),
    CClass varchar(100),
    MMark varchar(100),
    Season varchar(100),
    Mertic varchar(100),
    G_Unit varchar(100),
    G_UnitRate varchar(100),
    S_ID varchar(100),
    G_PArea varchar(100),
    V_ID varchar(100),
    G_Manufacturer varchar(100),
    E_ID varchar(100),
    E_Name varchar(100),
    CColor varchar(100),
    SSize varchar(100),
    Price numeric(19,4),
    P_Price numeric(19,4),
    YPrice numeric(19,4),
    P_Amount numeric(19,4),
    Total numeric(19,4),
    disCount numeric(19,4),
    BilldisCount numeric(19,4),
    TaxRate numeric(19,4),
    BillTotal numeric(19,4),
    RMemo varchar(100),
    bTJ boolean NOT NULL DEFAULT false,
    S1 numeric(19,4),
    S2 numeric(19,4),
    S3 numeric(19,4),
    S4 numeric(19,4),
    S5 numeric(19,4),
    S6 numeric(19,4),
    S7 numeric(19,4),
    S8 numeric(19,4),
    S9 numeric(19,4),
    S10 numeric(19,4),
    S11 numeric(19,4),
    S12 numeric(19,4),
    S13 numeric(19,4),
    S14 numeric(19,4),
    S15 numeric(19,4),
    HQTable varchar(1),
    HQAut_ID integer
);

-- Ledger bills and retail bills of the branch, uploaded to headquarters.
CREATE TABLE D_SaleOut (
    O_ID varchar(100) PRIMARY KEY,
    O_Date timestamp,
    BillType integer NOT NULL DEFAULT 0,
    is_ShenHe boolean NOT NULL DEFAULT false,
    is_Check2 boolean NOT NULL DEFAULT false,
    D_Num numeric(19,4),
    C_ID varchar(100),
    StoreID varchar(100),
    E_ID varchar(100),
    B_ID varchar(100),
    Operator varchar(100),
    DepID varchar(100),
    W_ID varchar(100),
    SaleGath numeric(19,4),
    Total numeric(19,4),
    GathTotal numeric(19,4),
    NoGathTotal numeric(19,4),
    Remark varchar(100),
    ShMen varchar(100)
);

CREATE TABLE D_SaleOutDetail (
    Aut_ID serial PRIMARY KEY,
    BID integer,
    O_ID varchar(100) NOT NULL,
    G_ID varchar(100),
    G_PinYin varchar(100),
    G_Name varchar(100),
    G_FullName varchar(100),
    G_BarCode varchar(100),
    TypeID varchar(100),
    CClass varchar(100),
    MMark varchar(100),
    Season varchar(100),
    Mertic varchar(100),
    G_Unit varchar(100),
    G_UnitRate varchar(100),
    S_ID varchar(100),
    G_PArea varchar(100),
    V_ID varchar(100),
    G_Manufacturer varchar(100),
    C_ID integer,
    CColor varchar(100),
    BG_Unit varchar(100),
    BG_UnitRate varchar(100),
    BAmount numeric(19,4),
    S1 numeric(19,4),
    S2 numeric(19,4),
    S3 numeric(19,4),
    S4 numeric(19,4),
    S5 numeric(19,4),
    S6 numeric(19,4),
    S7 numeric(19,4),
    S8 numeric(19,4),
    S9 numeric(19,4),
    S10 numeric(19,4),
    S11 numeric(19,4),
    S12 numeric(19,4),
    S13 numeric(19,4),
    S14 numeric(19,4),
    S15 numeric(19,4),
    Price numeric(19,4),
    O_Price numeric(19,4),
    O_Amount numeric(19,4),
    D_Num numeric(19,4),
    TaxRate numeric(19,4),
    Total numeric(19,4),
    Remark varchar(100),
    cal1 varchar(100),
    cal2 varchar(100),
    cal3 varchar(100),
    cal4 varchar(100),
    cal5 varchar(100),
    UserMem1 varchar(100),
    UserMem2 varchar(100),
    UserMem3 varchar(100),
    UserMem4 varchar(100),
    UserMem5 varchar(100),
    isUp boolean NOT NULL DEFAULT false
);

CREATE TABLE P_PosMaster (
    Aut_ID serial PRIMARY KEY,
    P_ID varchar(100) NOT NULL,
    MachineID varchar(100),
    ID varchar(100),
    ClassID varchar(100),
    DepID varchar(100),
    P_Date timestamp,
    VIPID varchar(100),
    W_ID varchar(100),
    CNo varchar(100),
    Discount numeric(19,4),
    Total numeric(19,4),
    isUp boolean NOT NULL DEFAULT false
);

CREATE TABLE P_PosDetail (
    Aut_ID serial PRIMARY KEY,
    P_ID varchar(100) NOT NULL,
    G_ID varchar(100),
    C_ID varchar(100),
    G_PinYin varchar(100),
    G_Name varchar(100),
    G_FullName varchar(100),
    G_BarCode varchar(100),
    TypeID varchar(100),
    CClass varchar(100),
    MMark varchar(100),
    Season varchar(100),
    Mertic varchar(100),
    G_Unit varchar(100),
    G_UnitRate varchar(100),
    S_ID varchar(100),
    G_PArea varchar(100),
    V_ID varchar(100),
    G_Manufacturer varchar(100),
    E_ID varchar(100),
    E_Name varchar(100),
    CColor varchar(100),
    SSize varchar(100),
    Price numeric(19,4),
    P_Price numeric(19,4),
    YPrice numeric(19,4),
    P_Amount numeric(19,4),
    Total numeric(19,4),
    disCount numeric(19,4),
    TaxRate numeric(19,4),
    RMemo varchar(100),
    bTJ boolean NOT NULL DEFAULT false,
    S1 numeric(19,4),
    S2 numeric(19,4),
    S3 numeric(19,4),
    S4 numeric(19,4),
    S5 numeric(19,4),
    S6 numeric(19,4),
    S7 numeric(19,4),
    S8 numeric(19,4),
    S9 numeric(19,4),
    S10 numeric(19,4),
    S11 numeric(19,4),
    S12 numeric(19,4),
    S13 numeric(19,4),
    S14 numeric(19,4),
    S15 numeric(19,4),
    isUp boolean
);

-- Members as the chain keeps them (VIP the card number; is_Check2 = 1 a
-- change not yet sent); the build adds the member account set's columns.
CREATE TABLE P_VIP (
    Aut_ID serial PRIMARY KEY,
    VIP varchar(100),
    VType varchar(100),
    VTID varchar(100),
    E_ID varchar(100),
    V_Name varchar(100),
    V_Sex varchar(100),
    is_VIPPrice boolean NOT NULL DEFAULT false,
    is_VIPDiscount boolean NOT NULL DEFAULT false,
    DisCountNum numeric(19,4),
    UseState varchar(100),
    OldNo varchar(100),
    V_Addr varchar(100),
    V_Mobil varchar(100),
    V_tel varchar(100),
    BirthDay timestamp,
    NLBirthDay varchar(100),
    BeginDate timestamp,
    EndDate timestamp,
    BillNo varchar(100),
    CardNo varchar(100),
    Remark varchar(100),
    CCIP varchar(100),
    COD varchar(100),
    ZCFD varchar(100),
    JSVIP varchar(100),
    is_Check2 integer NOT NULL DEFAULT 0
);

-- Stored-value movements of every branch (FAut_ID: headquarters' row).
CREATE TABLE P_VIPMoney (
    Aut_ID serial PRIMARY KEY,
    VIP varchar(100),
    CCIP varchar(100),
    F_Name varchar(100),
    F_ID varchar(100),
    M_ID varchar(100),
    CZTT varchar(100),
    CMoney numeric(19,4),
    YMoney numeric(19,4),
    MDate timestamp,
    XFID varchar(100),
    Operator varchar(100),
    Remark varchar(100),
    XFDate timestamp,
    isUp boolean NOT NULL DEFAULT false,
    FAut_ID integer
);

CREATE TABLE P_VIPGoodsList (
    Aut_ID serial PRIMARY KEY,
    VIP varchar(100),
    F_ID varchar(100),
    VDate timestamp,
    Record numeric(19,4),
    G_ID varchar(100),
    G_Name varchar(100),
    G_Unit varchar(100),
    RecordSum numeric(19,4),
    Amount numeric(19,4),
    UDate timestamp,
    isUp boolean NOT NULL DEFAULT false,
    HQTable varchar(1),
    HQAut_ID integer
);

CREATE TABLE P_VIPAddRecord (
    Aut_ID serial PRIMARY KEY,
    P_VIP varchar(100),
    F_ID varchar(100),
    UDate timestamp,
    AddRecord numeric(19,4),
    RedureRecord numeric(19,4),
    Remark varchar(100),
    operator varchar(100),
    FAut_ID integer,
    updateDate timestamp,
    isUp boolean NOT NULL DEFAULT false,
    HQTable varchar(1),
    HQAut_ID integer
);

-- Points rules and card settings taken down from headquarters.
CREATE TABLE P_BuyTotalDiscountRule (
    Aut_ID serial PRIMARY KEY,
    Total numeric(19,4),
    RecordType varchar(100),
    CXNo boolean NOT NULL DEFAULT false
);

CREATE TABLE P_GoodsType (
    TypeID varchar(100) PRIMARY KEY,
    Name varchar(100),
    Total numeric(19,4),
    Record numeric(19,4)
);

CREATE TABLE P_Goods (
    G_ID varchar(100) PRIMARY KEY,
    Record numeric(19,4),
    G_Unit varchar(100),
    G_Name varchar(100)
);

CREATE TABLE P_RecordDiscount (
    Aut_ID serial PRIMARY KEY,
    Record numeric(19,4),
    disCount numeric(19,4)
);

CREATE TABLE P_VIPSet (
    Aut_ID serial PRIMARY KEY,
    RecordMoney numeric(19,4),
    RecodeSum numeric(19,4),
    isFDSelf boolean NOT NULL DEFAULT false,
    isCZCard boolean NOT NULL DEFAULT false,
    isFindCard boolean NOT NULL DEFAULT false,
    isUMIMa boolean NOT NULL DEFAULT false,
    isNotNet boolean NOT NULL DEFAULT false,
    UseState varchar(100),
    CarType varchar(100),
    DServer varchar(100),
    DUser varchar(100),
    DPwd varchar(100),
    isPrint boolean NOT NULL DEFAULT false
);

CREATE TABLE P_VIPMoneyCL (
    Aut_ID serial PRIMARY KEY,
    CLName varchar(100),
    CMoney numeric(19,4),
    SMoney numeric(19,4),
    Remark varchar(100)
);

-- The modules of the first administrator; a new set starts with no right granted.
INSERT INTO B_UserModelRight (User_ID, iNode) VALUES ('00', '1001'), ('00', '1002'), ('00', '2001'), ('00', '3001');

-- Defaults of a new set: the bill kinds and their prefixes, and the row of
-- the set's own branch.
CREATE PROCEDURE MP_CreateDefalut()
LANGUAGE plpgsql AS $$
BEGIN
    INSERT INTO Dit_BillID (TableTitle, Prex) VALUES
        ('进货单', 'JH'), ('退货单', 'TH'), ('调拨单', 'DB'), ('销售单', 'XS'), ('盘点单', 'PD')
    ON CONFLICT (TableTitle) DO NOTHING;
    INSERT INTO B_AccountInf (F_ID, L_Name, L_ID) SELECT '', '', '' WHERE NOT EXISTS (SELECT 1 FROM B_AccountInf);
END;
$$;

-- Clears the set (the schema first on the search_path). Every table is
-- business data (bills, movements, stock, member records) unless named
-- below, so a table added to the template is cleared without being listed
-- here; the bill counters restart. With 0 the base data goes too: items and
-- their prices and codes, types, members, partners, employees, banks,
-- departments, branches, rules and settings taken from headquarters.
-- Operators, their rights, the bill kinds, the set's own settings and the
-- report and screen definitions always stay.
CREATE PROCEDURE MP_ClearAccount(p_business_only integer)
LANGUAGE plpgsql AS $$
DECLARE
    kept constant text[] := ARRAY['b_user', 'b_usermodelright', 'b_userright', 'b_userrpright', 'dit_billid',
        'b_accountinf', 's_sys', 's_model', 's_dit', 's_rep', 's_repfilter', 's_frmfilter', 's_upgradetable'];
    base constant text[] := ARRAY['b_goods', 'b_goodsdepprice', 'b_goodscodebar', 'b_goodscombine', 'b_goodstype',
        'b_userdeparment', 'b_bank', 'b_department', 'b_vc', 'b_emp', 'b_basetype', 'l_fd', 'p_vip', 'p_vipupgrade',
        'p_viprule', 'p_buytotaldiscountrule', 'p_goodstype', 'p_goods', 'p_recorddiscount', 'p_vipset',
        'p_vipmoneycl'];
    t text;
BEGIN
    FOR t IN
        SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
        WHERE n.nspname = current_schema() AND c.relkind IN ('r', 'p') AND NOT c.relispartition
          AND NOT (lower(c.relname) = ANY (kept))
          AND (p_business_only = 0 OR NOT (lower(c.relname) = ANY (base)))
        ORDER BY c.relname
    LOOP
        EXECUTE format('DELETE FROM %I', t);
    END LOOP;
    UPDATE Dit_BillID SET LastID = 0;
END;
$$;

-- Empties a fresh set before a rebuild copies the old rows into it; the
-- template's rights rows stay so the rights of the old set can be matched.
CREATE PROCEDURE MP_ClearAccount1(p_mode integer)
LANGUAGE plpgsql AS $$
BEGIN
    CALL MP_ClearAccount(0);
    DELETE FROM B_User;
END;
$$;

-- Stock per store, item and colour from the movements between two dates.
CREATE FUNCTION fn_After(p_from date, p_to date)
RETURNS TABLE (StoreID varchar, G_ID varchar, CColor varchar, FAmount bigint,
               FS1 bigint, FS2 bigint, FS3 bigint, FS4 bigint, FS5 bigint, FS6 bigint, FS7 bigint, FS8 bigint,
               FS9 bigint, FS10 bigint, FS11 bigint, FS12 bigint, FS13 bigint, FS14 bigint, FS15 bigint)
LANGUAGE sql STABLE AS $$
    SELECT m.StoreID, m.G_ID, m.CColor, sum(m.Amount),
           sum(m.S1), sum(m.S2), sum(m.S3), sum(m.S4), sum(m.S5), sum(m.S6), sum(m.S7), sum(m.S8),
           sum(m.S9), sum(m.S10), sum(m.S11), sum(m.S12), sum(m.S13), sum(m.S14), sum(m.S15)
    FROM S_StoreIO m
    WHERE m.IODate BETWEEN p_from AND p_to
    GROUP BY m.StoreID, m.G_ID, m.CColor
$$;
