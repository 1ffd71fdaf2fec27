-- The template of an account set on the PostgreSQL server, its hand-written
-- part: the set's own tables and routines. The build (tools/mkfiles) appends
-- the member account-set tables from the schema catalogue and writes the
-- whole as Template/Template. The manager runs it inside a fresh schema
-- (search_path set to that schema), so no name here is schema-qualified and
-- every routine finds its tables through the search_path of the caller.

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
    G_ID varchar(20) PRIMARY KEY,
    G_BarCode varchar(30),
    G_Name varchar(80) NOT NULL,
    G_Unit varchar(10),
    G_UnitRate numeric(19,4) NOT NULL DEFAULT 1,
    TypeID varchar(20),
    CClass varchar(20),
    Mertic varchar(20),
    MMark varchar(20),
    Season varchar(20),
    V_ID varchar(20),
    S_ID varchar(20),
    G_PArea varchar(50),
    G_Manufacturer varchar(80),
    G_Price numeric(19,4) NOT NULL DEFAULT 0
);

CREATE TABLE B_GoodsDepPrice (
    ID serial PRIMARY KEY,
    G_ID varchar(20) NOT NULL,
    StoreID varchar(20) NOT NULL,
    Price numeric(19,4) NOT NULL DEFAULT 0
);

-- Stock movements: one row per store, item, colour and bill line; sizes in S1 ... S15.
CREATE TABLE S_StoreIO (
    ID serial PRIMARY KEY,
    IODate date NOT NULL,
    StoreID varchar(20) NOT NULL,
    G_ID varchar(20) NOT NULL,
    CColor varchar(20) NOT NULL DEFAULT '',
    Amount integer NOT NULL DEFAULT 0,
    S1 integer NOT NULL DEFAULT 0, S2 integer NOT NULL DEFAULT 0, S3 integer NOT NULL DEFAULT 0,
    S4 integer NOT NULL DEFAULT 0, S5 integer NOT NULL DEFAULT 0, S6 integer NOT NULL DEFAULT 0,
    S7 integer NOT NULL DEFAULT 0, S8 integer NOT NULL DEFAULT 0, S9 integer NOT NULL DEFAULT 0,
    S10 integer NOT NULL DEFAULT 0, S11 integer NOT NULL DEFAULT 0, S12 integer NOT NULL DEFAULT 0,
    S13 integer NOT NULL DEFAULT 0, S14 integer NOT NULL DEFAULT 0, S15 integer NOT NULL DEFAULT 0
);

CREATE TABLE S_StoreGoodsSum (
    ID serial PRIMARY KEY,
    StoreID varchar(20) NOT NULL,
    G_ID varchar(20) NOT NULL,
    CColor varchar(20) NOT NULL DEFAULT '',
    G_BarCode varchar(30),
    G_Name varchar(80),
    G_Unit varchar(10),
    G_UnitRate numeric(19,4),
    TypeID varchar(20),
    CClass varchar(20),
    Mertic varchar(20),
    MMark varchar(20),
    Season varchar(20),
    V_ID varchar(20),
    S_ID varchar(20),
    G_PArea varchar(50),
    G_Manufacturer varchar(80),
    Price numeric(19,4),
    S_Sum integer NOT NULL DEFAULT 0,
    S1 integer NOT NULL DEFAULT 0, S2 integer NOT NULL DEFAULT 0, S3 integer NOT NULL DEFAULT 0,
    S4 integer NOT NULL DEFAULT 0, S5 integer NOT NULL DEFAULT 0, S6 integer NOT NULL DEFAULT 0,
    S7 integer NOT NULL DEFAULT 0, S8 integer NOT NULL DEFAULT 0, S9 integer NOT NULL DEFAULT 0,
    S10 integer NOT NULL DEFAULT 0, S11 integer NOT NULL DEFAULT 0, S12 integer NOT NULL DEFAULT 0,
    S13 integer NOT NULL DEFAULT 0, S14 integer NOT NULL DEFAULT 0, S15 integer NOT NULL DEFAULT 0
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

-- The modules of the first administrator; a new set starts with no right granted.
INSERT INTO B_UserModelRight (User_ID, iNode) VALUES ('00', '1001'), ('00', '1002'), ('00', '2001'), ('00', '3001');

-- Defaults of a new set: the bill kinds and their prefixes.
CREATE PROCEDURE MP_CreateDefalut()
LANGUAGE plpgsql AS $$
BEGIN
    INSERT INTO Dit_BillID (TableTitle, Prex) VALUES
        ('进货单', 'JH'), ('退货单', 'TH'), ('调拨单', 'DB'), ('销售单', 'XS'), ('盘点单', 'PD')
    ON CONFLICT (TableTitle) DO NOTHING;
END;
$$;

-- Clears the business data (movements, stock, bill counters); with 0 the
-- base data too (items, store prices, operators' stores). Operators and
-- their rights stay.
CREATE PROCEDURE MP_ClearAccount(p_business_only integer)
LANGUAGE plpgsql AS $$
BEGIN
    DELETE FROM S_StoreIO;
    DELETE FROM S_StoreGoodsSum;
    UPDATE Dit_BillID SET LastID = 0;
    IF p_business_only = 0 THEN
        DELETE FROM B_GoodsDepPrice;
        DELETE FROM B_UserDeparment;
        DELETE FROM B_Goods;
    END IF;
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
