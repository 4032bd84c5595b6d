-- The bundled sample: library QIWS with the customer file, and library
-- TESTLIB with a file of every host type, a view, indexes and a file large
-- enough to need several query blocks. Every signed-on user may read them,
-- except TESTLIB.PAYROLL, which nobody is granted.

CREATE COLLECTION QIWS;

CREATE TABLE QIWS.QCUSTCDT (
  CUSNUM NUMERIC(6,0) NOT NULL,
  LSTNAM CHAR(8) NOT NULL,
  INIT   CHAR(3) NOT NULL,
  STREET CHAR(13) NOT NULL,
  CITY   CHAR(6) NOT NULL,
  STATE  CHAR(2) NOT NULL,
  ZIPCOD NUMERIC(5,0) NOT NULL,
  CDTLMT NUMERIC(4,0) NOT NULL,
  CHGCOD NUMERIC(1,0) NOT NULL,
  BALDUE NUMERIC(6,2) NOT NULL,
  CDTDUE NUMERIC(6,2) NOT NULL);

INSERT INTO QIWS.QCUSTCDT VALUES
  (110234, 'Marlowe ', 'P A', '12 Birch Rd  ', 'Aldvik', 'MN', 55401, 800, 1, 245.50, 0.00),
  (118802, 'Okafor  ', 'C N', '9 Kestrel Way', 'Brenby', 'WI', 53703, 1500, 2, 1020.75, 12.40),
  (203117, 'Lindqvis', 'E  ', '441 Mill St  ', 'Corran', 'IA', 50309, 500, 1, 0.00, 0.00),
  (229045, 'Tamura  ', 'K J', '78 Harbor Ln ', 'Dunmor', 'MN', 55802, 2000, 3, 1875.00, 95.25),
  (301562, 'Pereira ', 'L M', '5 Orchard Ct ', 'Eskton', 'ND', 58102, 700, 1, 310.10, 0.00),
  (317790, 'Brandt  ', 'H  ', '220 Lake Dr  ', 'Aldvik', 'MN', 55401, 1000, 2, 99.99, 5.00),
  (402238, 'Nakamura', 'S  ', '16 Pine Hill ', 'Fallow', 'SD', 57104, 300, 1, 0.00, 0.00),
  (455601, 'Oduya   ', 'B R', '3 Quarry Row ', 'Brenby', 'WI', 53703, 900, 2, 456.00, 18.75),
  (512904, 'Castell ', 'M T', '88 Elm Ave   ', 'Corran', 'IA', 50311, 1200, 3, 1199.95, 0.00),
  (583022, 'Hughes  ', 'D  ', '1 Station Sq ', 'Gilmer', 'MN', 55901, 600, 1, 58.40, 2.10),
  (694410, 'Rasmusse', 'J A', '67 Ridge Rd  ', 'Dunmor', 'MN', 55802, 400, 1, 250.00, 0.00),
  (738125, 'Vance   ', 'R  ', '902 Canal St ', 'Eskton', 'ND', 58103, 1100, 2, 731.60, 44.00);

GRANT SELECT ON QIWS.QCUSTCDT TO PUBLIC;

CREATE COLLECTION TESTLIB;

-- One column of each host type; the nullable ones hold NULL in some rows.
CREATE TABLE TESTLIB.ALLTYPES (
  ID      INTEGER NOT NULL,
  SMALL   SMALLINT,
  INT4    INTEGER,
  DBL     FLOAT,
  SGL     REAL,
  PACKED  DECIMAL(9,2),
  ZONED   NUMERIC(7,3),
  FIXED   CHAR(10),
  VARYING VARCHAR(40),
  DAY     DATE,
  CLOCK   TIME,
  STAMP   TIMESTAMP);

INSERT INTO TESTLIB.ALLTYPES VALUES
  (1, 12, 123456, 3.25, 1.5, 1234567.89, 1234.567, 'alpha', 'first row', '2024-01-31', '08.15.00', '2024-01-31-08.15.00.123456'),
  (2, -7, -42, -0.125, -2.75, -0.05, -0.001, 'Beta Gamma', '', '1999-12-31', '23.59.59', '1999-12-31-23.59.59.999999'),
  (3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
  (4, 32767, 2147483647, 1.0E10, 0.0, 9999999.99, 9999.999, 'zeta', 'a longer varying value of forty chars!', '0001-01-01', '00.00.00', '0001-01-01-00.00.00.000000'),
  (5, -32768, -2147483648, NULL, 100.0, 0, 0, 'Ümlaut', NULL, '2000-02-29', NULL, '2000-02-29-12.00.00.000001');

GRANT SELECT ON TESTLIB.ALLTYPES TO PUBLIC;

CREATE VIEW TESTLIB.MNCUST AS
  SELECT CUSNUM, LSTNAM, CITY, BALDUE FROM QIWS.QCUSTCDT WHERE STATE = 'MN';
GRANT SELECT ON TESTLIB.MNCUST TO PUBLIC;

-- Several thousand rows for fetches over many query blocks.
CREATE TABLE TESTLIB.BIGTABLE (
  ROWNUM  INTEGER NOT NULL,
  LABEL   VARCHAR(30) NOT NULL,
  AMOUNT  DECIMAL(11,2),
  CODE    CHAR(4));

INSERT INTO TESTLIB.BIGTABLE
  WITH RECURSIVE SEQ(N) AS (SELECT 1 UNION ALL SELECT N + 1 FROM SEQ WHERE N < 5000)
  SELECT N, 'ROW ' CONCAT DIGITS(N), N * 1.25, CASE WHEN MOD(N, 7) = 0 THEN NULL ELSE 'C' CONCAT MOD(N, 10) END
  FROM SEQ;

GRANT SELECT ON TESTLIB.BIGTABLE TO PUBLIC;

CREATE UNIQUE INDEX TESTLIB.BIGROW ON TESTLIB.BIGTABLE (ROWNUM);
CREATE INDEX TESTLIB.BIGCODE ON TESTLIB.BIGTABLE (CODE, AMOUNT DESC);
CREATE INDEX QIWS.CUSTNAME ON QIWS.QCUSTCDT (LSTNAM);

-- Readable by no user profile: for authority checks.
CREATE TABLE TESTLIB.PAYROLL (
  EMPNO   CHAR(6) NOT NULL,
  SALARY  DECIMAL(9,2) NOT NULL);
INSERT INTO TESTLIB.PAYROLL VALUES ('000010', 52750.00), ('000020', 41250.00);
