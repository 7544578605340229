-- The cloud database of the maker's service: the tables tamblo-check reads and writes.
--
-- Stand up a cloud of your own (an empty database named tamblo_check):
--   createdb tamblo_check
--   psql -v ON_ERROR_STOP=1 -d tamblo_check -f tools/cloud-schema.sql
--
-- Names are unquoted, so PostgreSQL folds them to lower case (OrderPays is orderpays): the
-- other programs of the service write these tables with plain SQL. Text columns are
-- fixed-length; readers drop the trailing blanks. Amounts and quantities have four decimals.
-- Running the file again changes nothing.

-- Accounts (contracts) of the service.
CREATE TABLE IF NOT EXISTS users (
    num_dog  character(9) NOT NULL PRIMARY KEY,
    password character(8),
    active   boolean NOT NULL DEFAULT false,
    inn      bigint
);

-- Delivery orders. An outside party sets pay when the order is to be printed; the receipt
-- server prints it and sets success, clears pay and sets OrderPays.
CREATE TABLE IF NOT EXISTS orders_head (
    id_order          serial PRIMARY KEY,
    num_dog           character(9),
    num_doc           character(11),
    date_doc          date,
    inn_client        character(12),
    naim_client       character(100),
    naim_poluch       character(100),
    num_phone         bigint,
    email             character(100),
    summa             numeric(19, 4),
    summa_nal         numeric(19, 4) DEFAULT 0,
    summa_card        numeric(19, 4) DEFAULT 0,
    courier_id        integer,
    courier_num_phone bigint,
    success           boolean DEFAULT false,
    pay               boolean DEFAULT false,
    adress            character(200),
    num_pos           integer,
    return            boolean DEFAULT false,
    OrderPays         boolean DEFAULT false,
    CancelOrder       boolean DEFAULT false,
    date_success      date,
    date_cancel       date,
    info              character(250)
);
CREATE INDEX IF NOT EXISTS orders_head_account ON orders_head (num_dog, pay);

-- Goods lines of the orders; id_orders is the order's id_order.
CREATE TABLE IF NOT EXISTS orders_tovar (
    id            serial PRIMARY KEY,
    id_orders     bigint,
    code          character(20),
    naim          character(200),
    Kolvo         numeric(19, 4),
    price         numeric(19, 4),
    summa         numeric(19, 4),
    summ_discount numeric(19, 4),
    nalog         integer
);
CREATE INDEX IF NOT EXISTS orders_tovar_order ON orders_tovar (id_orders);

-- Statistics: one row per start of a receipt server (per registrar) and per connection test.
CREATE TABLE IF NOT EXISTS run_users (
    id_ru   serial PRIMARY KEY,
    naim_ur character(100),
    inn     bigint,
    date    date,
    time    time,
    info    character(100)
);

-- Support requests. The number is unique: two desks that take the same next number at once
-- cannot both store it, and the one refused takes the next.
CREATE TABLE IF NOT EXISTS db_support (
    id_sprint   integer NOT NULL PRIMARY KEY,
    name_client character(50),
    num_tel     character(16),
    email       character(50),
    inn         character(14),
    message     character(254),
    date        date,
    time        time,
    status      integer
);
